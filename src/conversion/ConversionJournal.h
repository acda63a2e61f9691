#pragma once

#include "conversion/DatenObjektAlsPartei.h"
#include "textfiles/UnitQXStreams.h" // csvLine

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTemporaryFile;

// One conversion as the journal keeps it. Time, database and operator are
// filled in when the conversion is saved (stampRecords).
struct TConversionRecord
{
    QDateTime Time;
    QString Database;
    QString Operator;
    QString Quelle;
    QString Ziel;
    int PartyID = 0;
    QString Tuer;
    QString Stiege;
    QString Geschoss;
    int LfdNr = 0;
    TConversionCounts Counts;
    // "Rauchfang A -> 7-A", one per renamed designation.
    QStringList Renamed;
    // A revert of the conversion that made party PartyID, not a conversion.
    bool Revert = false;
    // What the conversion changed (TConversionDetails::toLine()), written
    // beside the journal when it is saved; empty for a revert.
    QByteArray Details;
    // The file of the details, once written.
    QString DetailsFile;

    bool operator==(const TConversionRecord &) const = default;
};

// Sets the save time, the database and the operator of the connection module
// on every record.
void stampRecords(QList<TConversionRecord> &records, const QDateTime &time);

// A line of the journal file, read back.
struct TJournalEntry
{
    QStringList Fields;
    QString Database;
    QString Quelle;
    QString Ziel;
    int PartyID = 0;
    bool IsRevert = false;
    QString DetailsFile;
    // A later line of the journal takes this conversion back.
    bool Reverted = false;
    // The entry as the file reads it, where it is no entry of this program.
    bool Valid = false;

    static TJournalEntry fromFields(const QStringList &fields);
};

// The conversion journal: one line per saved conversion in a semicolon list
// (Windows-1252, CR LF) that a spreadsheet program opens. The file only ever
// grows: a new file gets the header line first, then every save appends its
// lines as one block. A block that cannot be written completely is cut off
// again, and its records are kept in memory and written before the records of
// the next append.
class ConversionJournal
{
public:
    explicit ConversionJournal(const QString &fileName = defaultFileName());

    // "Umwandlungsjournal.csv" in programDataFolder().
    static QString defaultFileName();
    const QString &fileName() const { return m_fileName; }

    // Appends the records kept from a failed write, then `records`. true when
    // all of them are in the file; false keeps them all, error() says why.
    // Never raises.
    bool append(const QList<TConversionRecord> &records);
    // append() for records just saved: stamps them with the current time, the
    // database and the operator first.
    bool appendSaved(QList<TConversionRecord> records);
    // The conversion that made party `partyId` in `database` (and whether a
    // revert of it was journaled), from the file and the unwritten records;
    // nullopt, with `error`, when there is none or the file cannot be read.
    std::optional<TJournalEntry> find(int partyId, const QString &database, QString &error) const;
    // The folder of the details beside the journal.
    QString detailsFolder() const;
    // A journal begun before conversions could be taken back names fewer
    // columns in its header, and a CSV reader keeps only the fields its header
    // names: the header is made whole (the entries stay as they are) before
    // the file is read or appended to. A file that cannot be changed is left
    // as it is, with a warning in the log; never raises.
    void completeHeader() const;

    // Records that could not be written yet, oldest first.
    const QList<TConversionRecord> &unwritten() const { return m_unwritten; }
    const QString &error() const { return m_error; }
    // The message after a save whose journal entry could not be written,
    // with the lines for copying.
    QString failureMessage() const;

    // The columns of the file.
    static const QStringList &header();
    // One record as the fields of its line.
    static QStringList fields(const TConversionRecord &record);
    // The lines of `records` as text, CR LF after each.
    static QString lines(const QList<TConversionRecord> &records);

private:
    void write(const QByteArray &bytes);

    QString m_fileName;
    QList<TConversionRecord> m_unwritten;
    QString m_error;
};

// Conversions waiting for their save, kept in a temporary file instead of in
// memory: a list run may convert any number of rows before it commits.
class ConversionSpool
{
public:
    ConversionSpool();
    ~ConversionSpool();
    ConversionSpool(const ConversionSpool &) = delete;
    ConversionSpool &operator=(const ConversionSpool &) = delete;

    // Makes the temporary file; false, with failureMessage(), when it cannot.
    bool open();
    void add(const TConversionRecord &record);
    qsizetype size() const { return m_count; }
    // Whether every record added is in the file; false, with
    // failureMessage(), when one could not be written. Asked before the
    // commit: what is saved must reach the journal.
    bool flush();
    // Appends the records to `journal` as saved now, a thousand at a time.
    // false, with failureMessage(), when not all of them could be written
    // there; then the message holds every line that is missing (the journal
    // keeps none of them for a later save).
    bool appendSaved(ConversionJournal &journal);
    const QString &failureMessage() const { return m_failure; }

private:
    std::unique_ptr<QTemporaryFile> m_file;
    QDataStream m_stream;
    qsizetype m_count = 0;
    QString m_failure;
};
