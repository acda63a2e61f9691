#pragma once

#include "conversion/DatenObjektAlsPartei.h"

#include <QString>
#include <QStringList>

#include <memory>

class TCSVHandler;
class TDMObjektAlsTolvane;

// Lists of conversions: a semicolon file with the columns QUELLE, ZIEL, TUER,
// STIEGE, GESCHOSS and LFDNR (or a customer's own, mapped by an import
// configuration), one conversion a row, converted one row after the other.

// One row of the list and what became of it.
struct ListRow
{
    qint64 Line = 0;
    QString Quelle;
    QString Ziel;
    QString Tuer;
    QString Stiege;
    QString Geschoss;
    QString LfdNr;

    bool Converted = false;
    // What the conversion answered (a row refused before it ran has none).
    TConversionOutcome Outcome;
    // The row's messages on one line, " / " between them.
    QString Message;
    int PartyID = 0;
    TConversionCounts Counts;

    // The row as a report shows it: line, the six columns, the result
    // ("umgewandelt" or the message) and the new party's ID.
    QStringList reportFields() const;
    // The names of those fields.
    static const QStringList &reportColumns();
};

// The rows of a list, one after the other, through the CSV handler with the
// import configuration (none when empty); blank lines are skipped. Raises
// ETextFileError naming the file and line for a file that cannot be read,
// byte 0, no header, a missing QUELLE or ZIEL column, an unclosed quote or an
// overlong line.
class ListReader
{
public:
    ListReader(const QString &list, const QString &importConfig);
    ~ListReader();
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    // The next row into `row`; false after the last one.
    bool next(ListRow &row);

private:
    std::unique_ptr<TCSVHandler> m_handler;
};

// Whether the list's header names the columns QUELLE and ZIEL itself (else
// it needs an import configuration). A list that cannot be read counts as
// naming them: reading it then says what is wrong.
bool namesListColumns(const QString &list);

// Reads the whole list once without keeping it, so that bad input is refused
// before anything is converted; the number of rows. Raises as ListReader.
qsizetype checkList(const QString &list, const QString &importConfig);

// Converts one row in the module's transaction: proposes what the row leaves
// empty from the source object, runs the conversion and records its outcome
// and messages. Never raises.
void convertListRow(TDMObjektAlsTolvane &module, ListRow &row);
