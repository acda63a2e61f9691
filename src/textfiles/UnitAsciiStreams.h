#pragma once

#include "textfiles/UnitQXStreams.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace textfiles {
// An import configuration larger than this is refused.
inline constexpr qint64 kMaxConfigSize = qint64(1) << 20; // 1 MiB
} // namespace textfiles

// One rule of a column: a value and what it becomes, or one of the keys
// "ELSE", "Format" (Result "start,length" or "start,L") and "Kleinbuchstaben".
struct TAsciiRule
{
    QString Key;
    QString Result;
};

// The CSV stream with an import configuration: which header column an
// importer's field comes from (NameMap), how a column's values are translated
// (Rules), and whether the values are in the DOS code page (AnsiFlag) or are
// to be put in proper case (ProperCaseFlag).
//
// The configuration file, Windows-1252 (UTF-8 with a byte-order mark), is
// read line by line with every blank removed; lines are collected into a
// statement until one holds ";". A statement is "Ansi", "Kleinbuchstaben" or
// column=target followed by the column's rules (key=result), for example
//     Ansi;
//     anrede = SALUTATION
//     1 = Herr
//     ELSE = Frau;
class TQXAsciiFileStream : public TQXCSVFileStream
{
public:
    // Entries target=column.
    QStringList NameMap;
    // One entry per header column (empty: no rules); empty before the first
    // configuration.
    std::vector<std::vector<TAsciiRule>> Rules;
    bool AnsiFlag = false;
    bool ProperCaseFlag = false;

    // Reads the configuration; an empty FileName changes nothing. Raises
    // ETextFileError for a file that cannot be read and for a statement that
    // is neither a keyword nor an assignment ("Zuweisung fehlt in der
    // Konfigurationsdatei !"; the statements before it stay in effect).
    void LoadConfig(const QString &FileName);

    // With an empty NameMap the name itself, otherwise the column the map
    // gives for it ("" when the map does not know the name).
    QString NormalizeFieldName(const QString &Name) const override;
    // DOS code page (not for UTF-8 files), proper case, then the column's
    // rules. A Format rule whose numbers are no whole numbers raises
    // ETextFileError.
    QString TranslateValue(const QString &Text, int Index) const override;

private:
    void processStatement(const QStringList &lines);
};

// Every letter that does not begin a word in lower case; words are separated
// by blank, "-", ".", "/" and ";". MÜLLER-LÜDENSCHEID becomes Müller-Lüdenscheid.
QString ProperCase(const QString &v);
