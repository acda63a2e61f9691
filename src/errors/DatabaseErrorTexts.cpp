/*
 * Chooses the German text for a database error from fixed tables. Foreign key and unique key
 * errors are looked up by constraint number through Lookup(), database exceptions by a key word
 * contained in the server's message. Each of the three public functions returns a general text
 * when no row fits, so callers get a message in every case. The tables are constant and the
 * functions keep no state.
 */
#include "errors/DatabaseErrorTexts.h"

#include <initializer_list>

namespace DatabaseErrorTexts {

namespace {

// One message shared by one or more constraint numbers.
struct Numbered
{
    // The list only refers to an array that lives as long as the table row it initialises.
    // Assigning a new list to an existing row would leave it pointing at an array that is already
    // gone.
    std::initializer_list<int32_t> numbers;
    const char16_t *message;
};

// Violated check constraints are looked up here as well as foreign keys, which is why rules such
// as the order of the payment deadlines (510 to 516) stand among the missing records. Keep each
// number in one row only, since the first match wins and a later one would never be reached.
const Numbered ForeignKeyMessages[] = {
    {{101, 136}, u"Die angegebene Firma ist noch nicht angelegt"},
    {{102}, u"Die angegebene Gemeinde ist noch nicht angelegt"},
    {{103}, u"Ort bzw. PLZ ist ungültig"},
    {{106}, u"Adreßeingabe ist ungültig"},
    {{107}, u"Bankleitzahl ist ungültig"},
    {{110}, u"Es muß ein Firmenbesitzer angegeben werden"},
    {{111}, u"Für eine Firma muß eine Bankverbindung angegeben werden"},
    {{112}, u"Ungültiger Wert für Anstellungstyp"},
    {{115}, u"Ungültiger Wert für Bemerkungsverknüpfung"},
    {{116}, u"Ungültiger Wert für Bemerkungstyp"},
    {{123}, u"Kundennummer nicht vorhanden."},
    {{125},
     u"Rechnung kann momentan nicht erstellt werden.\n\rSpeichern Sie alle offenen Fenster und versuchen es erneut."},
    {{132}, u"Angegebener Zusatztarif kann nicht verwendet werden"},
    {{133, 134}, u"Angegebenes Konto ist ungültig"},
    {{135}, u"Der angegebene Mitarbeiter ist noch nicht angelegt"},
    {{138},
     u"Die angegebene Preisklasse ist noch nicht angelegt\n\rUm eine Preisklasse anzulegen öffnen Sie \"Stammdaten/Allgemeine Daten\""},
    {{139, 153}, u"Leistung kann keinem Objekt zugeordnet werden"},
    {{140}, u"Zur Leistung zugeordneter Rauchfang ist noch nicht angelegt"},
    {{141}, u"Zur Leistung zugeordnete Feuerstätte ist noch nicht angelegt"},
    {{142}, u"Zur Leistung zugeordneter Kunde ist noch nicht angelegt"},
    {{143, 145}, u"Ungültige Tarifnummer"},
    {{144}, u"SQL-Error: Planleistung nicht gefunden"},
    {{147}, u"Keine Objektadresse angegeben"},
    {{148}, u"Keine Person angegeben"},
    {{149}, u"Kein Kunde angegeben"},
    {{150}, u"Angegebene Firma nicht vorhanden"},
    {{151}, u"Preisklasse nicht vorhanden"},
    {{152}, u"Mitarbeiter nicht vorhanden"},
    {{155}, u"Kunde für Partei ist noch nicht angelegt"},
    {{156, 163, 180}, u"Ungültiger Wert für Brennstoffsorte"},
    {{157, 182}, u"Ungültiger Wert für Brennerart"},
    {{160, 176}, u"Ungültiger Wert für Luftzufuhr"},
    {{162, 181}, u"Ungültiger Wert für Kesselart"},
    {{175}, u"Ungültiger Wert für Brennstoffform"},
    {{193}, u"Ungültiger Wert für Mangelverknüpfung"},
    {{230}, u"Der Artikel wurde noch nicht angelegt."},
    {{231}, u"Das Schema wurde noch nicht angelegt."},
    {{232}, u"Die Leistungsart wurde noch nicht angelegt."},
    {{233}, u"Für die Leistungsart wurde noch kein Verrechnungskonto angegeben"},
    {{250, 252}, u"Erschwerniskennung ist nicht angelegt."},
    {{251, 253}, u"Brennstoffkennung ist nicht angelegt."},
    {{314}, u"Route nicht vorhanden"},
    {{501}, u"Es wurde keine Kontonummer angegeben."},
    {{508}, u"Bankverbindung nicht vollständig angegeben"},
    {{510}, u"Frist für Skontozahlung muß größer 0 sein"},
    {{511}, u"Frist für Verzugszinsen muß größer als Frist für Skontozahlung sein"},
    {{512}, u"Fälligkeit muß größer als Frist für Verzugszinsen sein"},
    {{513}, u"Frist für erste Mahnung muß größer als Fälligkeitszeitraum sein"},
    {{514}, u"Frist für zweite Mahnung muß größer als Frist für erste Mahnung sein"},
    {{515}, u"Frist für dritte Mahnung muß größer als Frist für zweite Mahnung sein"},
    {{516}, u"Frist für Fälligkeit der Rechnung muß angegeben werden"},
};

// Kept apart from the foreign key table because the fallback text differs. A number entered in the
// wrong table is not found and yields only the general message.
const Numbered UniqueKeyMessages[] = {
    {{3}, u"Die Bankleitzahl wurde bereits angelegt"},
    {{6}, u"Firmenkennung bereits vorhanden."},
    {{7}, u"Mitarbeiterkennung bereits vorhanden."},
    {{12}, u"Kundennummer schon angelegt"},
    {{18}, u"Tarifnummer schon vorhanden"},
    {{21}, u"Türnummer darf nicht gleich sein"},
    {{25},
     u"Die Feuerstättenbezeichnung wurde bereits verwendet.\n\rBitte geben Sie eine andere Bezeichnung an."},
    {{26},
     u"Die Rauchfangbezeichnung wurde bereits verwendet.\n\rBitte geben Sie eine andere Bezeichnung an."},
    {{27},
     u"Es ist bereits ein Mangel mit dieser Nummer angelegt.\n\rBitte geben Sie eine andere Mangelnummer an."},
    {{29}, u"Diese Bemerkung wurde bereits gespeichert"},
    {{30},
     u"Rechnung kann nicht erstellt werden, da noch eine andere offene Rechnung mit gleichem Abrechnungsmonat existiert."},
    {{32, 77},
     u"Zum angegebenen Datum ist bereits ein Datensatz angelegt.\n\rGeben Sie ein anderes Datum oder eine andere Preisklasse an!"},
    {{33}, u"Der angegebene Gerätetyp ist bereits angelegt"},
    {{55}, u"Erschwerniskennung ist schon angelegt"},
    {{56}, u"Brennstoffkennung ist schon angelegt"},
    {{66}, u"Bereits erstellte Mahnung wurde noch nicht gedruckt"},
    {{85}, u"Objekt ist bereits im Pool"},
    {{500}, u"Die Adresse ist bereits angelegt."},
};

// One message for a database exception, found by text instead of by number.
struct Keyed
{
    // Compared with case, at any position in the server's message, so it has to be spelled exactly
    // as the exception appears there.
    const char16_t *key;
    const char16_t *message;
};

// In this order: a key that is the prefix of another comes after it.
const Keyed DatabaseExceptionMessages[] = {
    {u"FEHLER_UPDATEBUCHUNG", u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"},
    {u"FEHLER_ADRESSE", u"Es muß eine Person und eine Adresse angegeben werden"},
    {u"FEHLER_UPDATE", u"Die Zuordnung eines Mangels darf nicht verändert werden"},
    {u"FEHLER_SYSTEMKONTO", u"Dieses Konto wird vom System verwendet und kann nicht verändert werden"},
    {u"FEHLER_LEISTABR",
     u"Eine Leistungsabrechnung kann keinem anderen Objekt oder Rechnung zugeordnet werden"},
    {u"FEHLER_MAHNSTUFE", u"Ungültige Mahnstufe angegeben"},
    {u"FEHLER_BLZ", u"Bankkonto ohne Bankleitzahl angegeben"},
    {u"FEHLER_DEFAULT_OBJEKT",
     u"Vorlagenobjekt darf nicht gelöscht werden.\r\nSie können jedoch das Vorlagenobjekt DEAKTIVIEREN!"},
};

// Taking the table by reference to an array lets the compiler deduce N, so rows can be added
// without keeping a count. For example, 153 in the foreign key table passes the rows before {139,
// 153}, matches the second number there and returns that row's text.
template<std::size_t N>
QString Lookup(const Numbered (&table)[N], int32_t constraintNumber, const char16_t *otherwise)
{
    for (const Numbered &row : table) {
        for (int32_t number : row.numbers) {
            // The texts end with a zero character, which is how fromUtf16() finds their length
            // without being given one.
            if (number == constraintNumber)
                return QString::fromUtf16(row.message);
        }
    }
    return QString::fromUtf16(otherwise);
}

} // namespace

// A number known only to the unique key table, such as 12, gets the general text here.
QString ForeignKeyMessage(int32_t constraintNumber)
{
    return Lookup(ForeignKeyMessages, constraintNumber, u"Referenzdatensatz nicht vorhanden");
}

// 32 and 77 give the same text because they share a row; 101 is not in this table and gives the
// general one.
QString UniqueKeyMessage(int32_t constraintNumber)
{
    return Lookup(UniqueKeyMessages, constraintNumber, u"Datensatz schon angelegt");
}

QString DatabaseExceptionMessage(const QString &errorMessage)
{
    // The order of the rows decides, not the position in the message. A text with
    // FEHLER_UPDATEBUCHUNG also contains FEHLER_UPDATE, but the first row returns before the
    // shorter key is tried; with the rows swapped, a booking error would be reported as a change
    // to a defect's assignment.
    for (const Keyed &row : DatabaseExceptionMessages) {
        if (errorMessage.contains(QString::fromUtf16(row.key)))
            return QString::fromUtf16(row.message);
    }
    // Reached when the message contains none of the keys, as with an exception newly added to the
    // database but not to the table.
    return QStringLiteral(u"Fehler durch TarVelo-Exception");
}

} // namespace DatabaseErrorTexts
