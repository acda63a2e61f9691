#pragma once

#include "errors/Exceptions.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>

class TQXDataSet;

// The suite's options: 255 numbered settings with fixed keys, filled once
// after connecting from the rows of OPTIONS, a subset of them overridden by
// the Windows user's own values below UserRegistryKey\Options. Every value the
// store takes is announced on the message bus (message 10, payload [number,
// value]). All functions run on the user-interface thread.
//
// Values are QVariants: invalid (never set), QString, int or Currency. Booleans
// are stored as the texts "J" and "N".

// Numbers of the options the program itself reads or treats specially.
namespace Option {
constexpr int JAHR = 1;
constexpr int NEWDOC = 71;
constexpr int DB_VERSION = 75;
constexpr int BRUTTO = 77;
constexpr int R_MINDESTGEB = 80;
constexpr int BRUTTO_RECH = 97;
constexpr int R_MAHNSALDO = 139;
constexpr int BRUTTO_DRUCK = 241;
} // namespace Option

// An amount with four decimals, stored as the value times 10000. As text it
// reads like "15" or "15,5" (the locale's decimal separator, no trailing zeros).
struct Currency
{
    qint64 scaled = 0;
    friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
    friend bool operator!=(Currency a, Currency b) { return a.scaled != b.scaled; }
};
Q_DECLARE_METATYPE(Currency)

// A value that an integer or currency option cannot take (letters in "JAHR").
class EVariantError : public ETarVeloError
{
public:
    using ETarVeloError::ETarVeloError;
};

// Set by the loader once every row of OPTIONS has been fed in; from then on a
// change of the three gross/net options needs the user's confirmation.
extern bool OptionsLoaded;
// Asks the owner of the connection to run the per-user save at shutdown.
extern bool OptionsModified;

// The user's registry key the per-user values live under (subkey "Options");
// it always ends in a backslash. Built-in "SOFTWARE\Tarvelo\Version\2.0\"
// until the suite configuration names another.
QString OptionsUserRegistryKey();
void SetOptionsUserRegistryKey(const QString &userRegistryKey);

// The loader's entry: the key (already upper-cased) picks the option; a key
// not in the table is ignored. Integer and currency options are converted
// (EVariantError when that fails), an empty "NEWDOC" becomes "NewDoc.doc",
// and a per-user option takes the user's registry value when there is one.
void SetOptionByName(const QString &key, const QVariant &value);
// Stores the value by number (booleans as "J"/"N"); after loading, a change
// of a gross/net option is stored only when the user confirms it. Announces
// the value the option then holds, also when nothing changed.
void SetOption(int number, const QVariant &value);

// The option's key; empty for numbers without a key and for 75, 216 and 217.
QString GetOptionName(int number);
// The option number of a key, 0 for a key that is not in the table.
int GetOptionNumber(const QString &key);
// The current value as text; empty when never set or out of range.
QString GetOptionText(int number);
// The current value; invalid when never set or out of range.
QVariant OptionValues(int number);
// true unless the option is one of the gross/net options and the user does
// not answer Yes to the question naming it.
bool ConfirmOptionChange(int number);

// The user's registry value of the key, or empty (also when the user's
// "LoadFromDatabase" is "1" and on any registry failure). Creates the key
// "Options" when the value does not exist.
QString ReadUserOption(const QString &key);
// Writes the user's registry value; an empty key writes nothing. A failed
// write is tried once more; registry failures never surface.
void WriteUserOption(const QString &key, const QString &value);
// One step of the per-user save: start with number 1 and call until it
// comes back as 0. Writes the option's value when it is a per-user option.
void SaveNextUserOption(int &number, QString &key, QString &value);
// Membership in the per-user set (98 numbers).
bool IsUserOption(int number);

// The load-time conversions: null and the empty text give 0; anything else
// that is no number raises EVariantError.
int32_t OptionAsInteger(const QVariant &value);
qint64 OptionAsCurrency(const QVariant &value); // the amount times 10000

// Walks every row of the open or closed dataset over OPTIONS (columns NAME
// and WERT) from the first, feeds each row whose NAME does not begin with
// "KKZ" to SetOptionByName with the name in upper case, closes the dataset
// and sets OptionsLoaded. Errors of the dataset and of the conversions pass.
void LoadOptions(TQXDataSet *dataSet);

// Empties the store: every value unset, OptionsLoaded and OptionsModified false.
void ClearOptions();
