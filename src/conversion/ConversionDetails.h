#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

class TDMObjektAlsPartei;
class TQXQuery;

// A table whose rows a conversion moves, with its key and the columns it
// changes; every such table selects the source's rows by OBJEKT.
struct TMovedTable
{
    QString Table;
    QString Key;
    QStringList Columns;
};

// The tables a conversion moves rows of, in the order of its steps
// (conversionSteps()).
const QList<TMovedTable> &movedTables();

// One row a conversion moved or renamed: its table (an index into
// movedTables()), its key and the changed columns' values before and after,
// as text (NULL is a null QString).
struct TMovedRow
{
    int Table = 0;
    int ID = 0;
    QStringList Before;
    QStringList After;

    bool operator==(const TMovedRow &) const = default;
};

// What a saved conversion needs to be taken back: the source object's row as
// it was (every column), the party it became and every row it moved.
struct TConversionDetails
{
    QString Quelle;
    QString Ziel;
    int ZielID = 0;
    int PartyID = 0;
    // Column name and value of the source object's row, as the database gave
    // them (a null QVariant for NULL).
    QList<std::pair<QString, QVariant>> SourceRow;
    QList<TMovedRow> Rows;

    bool operator==(const TConversionDetails &) const = default;

    // The details as one line of text (no line break in it): the party ID, a
    // checksum and the content.
    QByteArray toLine() const;
    // Reads a line made by toLine(); nullopt with `error` set when the line is
    // cut, changed by hand or of another version.
    static std::optional<TConversionDetails> fromLine(const QByteArray &line, QString &error);
    // The number of rows per table of movedTables().
    QList<int> rowsPerTable() const;
};

// The details of one save: a file of its own in detailsFolder(), beside the
// journal, written in one step (a temporary file renamed over), so that it
// is whole or missing, never half written. The first line names the format,
// then one line per conversion, then an end line with their number.
class ConversionDetailsFile
{
public:
    // Writes `lines` (TConversionDetails::toLine()) to a new file in
    // `folder`; returns its name (without folder). Throws FileWriteError.
    static QString write(const QString &folder, const QList<QByteArray> &lines);
    // The details of party `partyId` in the file `name` of `folder`; nullopt
    // with `error` when the file is missing, cannot be read, is not whole or
    // not of this version, or does not hold the party.
    static std::optional<TConversionDetails> read(const QString &folder, const QString &name, int partyId,
                                                  QString &error);
    // The folder of the details beside the journal file `journalFile`.
    static QString folderOf(const QString &journalFile);

    static const QByteArray FormatLine;
};

// Records the details of a conversion in the conversion module's
// transaction: Before() once the source is locked and before any row moves,
// After() once every row has moved (the source still there).
class ConversionRecorder : public QObject
{
    Q_OBJECT
public:
    explicit ConversionRecorder(TDMObjektAlsPartei *module);

    void Before(const QString &alteNummer, int quelleId);
    void After(const QString &nummer, int zielId, int partyId);
    // The details of the last conversion that reached After().
    const TConversionDetails &Last() const { return m_details; }

    // Which rows of object `nummer` rowsStatement reads.
    enum class Rows {
        All,
        // Those whose key is one of the parameters K<n>_0 … K<n>_<KeySlots-1>
        // of table n (NULL for a slot not used), found by their keys alone.
        ByKeys,
        // Those whose key lies between the parameters LO<n> and HI<n> of
        // table n.
        InKeyRanges,
    };
    // How many moved rows of one table the read after the move asks for by
    // their keys; a conversion that moved more reads the target's rows
    // within the moved keys' ranges.
    static constexpr int KeySlots = 16;

    // Reads the moved tables' changed columns of rows of object `nummer` with
    // one statement: table index, ID, then the values as text. The read
    // after the move takes only the moved rows, so that the target's own
    // rows, which may be many, stay out of it.
    static QString rowsStatement(Rows rows = Rows::All);

private:
    QList<TMovedRow> readRows(TQXQuery *query, const QString &nummer);

    TDMObjektAlsPartei *m_module;
    TQXQuery *m_sourceRow;
    TQXQuery *m_rows;
    TQXQuery *m_movedByKeys;
    TQXQuery *m_movedInRanges;
    TConversionDetails m_details;
};
