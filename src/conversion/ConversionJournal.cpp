/*
 * Writes saved conversions and their reverts as lines of a semicolon list, looks up the conversion
 * that made a party, and spools records to disk until their save. stampRecords() gives a record
 * its time, database and operator; append() then writes its details to a file before the journal
 * line that names it. Records that fail stay in m_unwritten, go ahead of the next append and are
 * also searched by find(). header(), fields() and TJournalEntry::fromFields() share one column
 * order and must change together. A spool runs through open(), add(), flush() and appendSaved(),
 * in that order.
 */
#include "conversion/ConversionJournal.h"

#include "connection/UnitAppPaths.h"
#include "conversion/ConversionDetails.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QDebug>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace {

// The operator as the connection logged in.
QString loginUser(const TQXDatabase &db)
{
    const int index = db.DBParamsIndexOfName(QStringLiteral("user_name"));
    // Takes everything after the first '=', so "user_name=a=b" gives "a=b".
    return index < 0 ? QString() : db.DBParams()[index].section(u'=', 1);
}

// Columns of the journal before conversions could be taken back: the header
// ended with "Umbenannt".
constexpr qsizetype ColumnsBeforeDetails = 22;

// completeHeader() without the lock; throws FileWriteError.
void completeOldHeader(const QString &fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return; // a missing file gets the whole header with its first entry
    // csvLine() ends the line with CR LF, so this matches only a header that stops at "Umbenannt";
    // in a current header a semicolon follows there. The first 22 names of header() must therefore
    // stay as they are.
    const QByteArray oldHeader =
        CodePage::toAnsi(csvLine(ConversionJournal::header().first(ColumnsBeforeDetails)));
    if (in.read(oldHeader.size()) != oldHeader)
        return;
    QByteArray bytes = CodePage::toAnsi(csvLine(ConversionJournal::header()));
    // The read position is just behind the old header, so this takes the entries byte for byte,
    // without decoding them.
    bytes += in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                                 .arg(fileName, in.errorString())
                                 .toStdString());
    in.close();
    saveFileAtomically(fileName, bytes);
}

} // namespace

void stampRecords(QList<TConversionRecord> &records, const QDateTime &time)
{
    // Without a connection module the database and operator stay empty, and find() then matches
    // such a record only for an empty database name.
    const TQXDatabase *db = ConnectionModule ? ConnectionModule->DB : nullptr;
    for (TConversionRecord &record : records) {
        record.Time = time;
        record.Database = db ? db->DBName() : QString();
        record.Operator = db ? loginUser(*db) : QString();
    }
}

ConversionJournal::ConversionJournal(const QString &fileName)
    : m_fileName(fileName)
{
}

QString ConversionJournal::defaultFileName()
{
    return programDataFolder() + QStringLiteral("Umwandlungsjournal.csv");
}

const QStringList &ConversionJournal::header()
{
    // 10 columns for the conversion itself, 11 counts, then "Umbenannt", "Art" and "Details" make
    // 24. fromFields() reads by position, with "Art" at index 22 and "Details" at 23.
    static const QStringList columns{
        QStringLiteral("Zeit"),      QStringLiteral("Datenbank"),    QStringLiteral("Benutzer"),
        QStringLiteral("Quelle"),    QStringLiteral("Ziel"),         QStringLiteral("Partei-ID"),
        QStringLiteral("Tür"),       QStringLiteral("Stiege"),       QStringLiteral("Geschoss"),
        QStringLiteral("LfdNr"),     QStringLiteral("Rauchfang"),    QStringLiteral("Feuerstätte"),
        QStringLiteral("Emission"),  QStringLiteral("Planleistung"), QStringLiteral("Mangel"),
        QStringLiteral("Notiz"),     QStringLiteral("Befund"),       QStringLiteral("Dokument"),
        QStringLiteral("Termin"),    QStringLiteral("OLE"),          QStringLiteral("Abrechnung"),
        QStringLiteral("Umbenannt"), QStringLiteral("Art"),          QStringLiteral("Details")};
    return columns;
}

QStringList ConversionJournal::fields(const TConversionRecord &r)
{
    const TConversionCounts &c = r.Counts;
    QStringList result{r.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       r.Database,
                       r.Operator,
                       r.Quelle,
                       r.Ziel,
                       QString::number(r.PartyID),
                       r.Tuer,
                       r.Stiege,
                       r.Geschoss,
                       QString::number(r.LfdNr)};
    // Every count but that of the renamed designations, which are listed.
    const auto counts = c.all();
    // Leaves out the last element of all(), so the count of renamed designations has to stay last
    // there. The loop must yield exactly 11 numbers, or the columns behind them no longer fit the
    // header.
    for (std::size_t i = 0; i + 1 < counts.size(); ++i)
        result << QString::number(*counts[i]);
    result << r.Renamed.join(QStringLiteral(", "))
           << (r.Revert ? QStringLiteral("Zurücknahme") : QStringLiteral("Umwandlung")) << r.DetailsFile;
    return result;
}

QString ConversionJournal::lines(const QList<TConversionRecord> &records)
{
    QString text;
    for (const TConversionRecord &record : records)
        text += csvLine(fields(record));
    return text;
}

bool ConversionJournal::append(const QList<TConversionRecord> &records)
{
    // Older records come first, so the file keeps the order of the saves.
    QList<TConversionRecord> all = m_unwritten + records;
    if (all.isEmpty())
        return true;
    try {
        // The details first, as one file: a journal line never names details
        // that are not written.
        QList<QByteArray> details;
        // A record that already has a DetailsFile got its details written in an earlier try whose
        // journal line then failed; writing them again would leave a second file.
        for (const TConversionRecord &record : std::as_const(all))
            if (!record.Details.isEmpty() && record.DetailsFile.isEmpty())
                details << record.Details;
        if (!details.isEmpty()) {
            const QString name = ConversionDetailsFile::write(detailsFolder(), details);
            for (TConversionRecord &record : all)
                if (!record.Details.isEmpty() && record.DetailsFile.isEmpty())
                    record.DetailsFile = name;
        }
        write(CodePage::toAnsi(lines(all)));
        m_unwritten.clear();
        m_error.clear();
        return true;
    } catch (const std::exception &e) {
        // Keeps `all` rather than `records`, since it includes the earlier leftovers and any
        // DetailsFile names just set.
        m_unwritten = std::move(all);
        m_error = QString::fromUtf8(e.what());
        return false;
    }
}

bool ConversionJournal::appendSaved(QList<TConversionRecord> records)
{
    stampRecords(records, QDateTime::currentDateTime());
    return append(records);
}

void ConversionJournal::write(const QByteArray &bytes)
{
    // Two programs saving at the same time write one block after the other,
    // and only one of them the header.
    FileWriteLock lock(m_fileName);
    // Has to run under the lock and before the file is opened for appending, because it may
    // replace the file, and a handle opened earlier could still refer to the old one.
    completeOldHeader(m_fileName);
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                                 .arg(m_fileName, file.errorString())
                                 .toStdString());
    // Taken under the lock, so no other program using it can add lines in between. The size
    // decides whether the header is due and is the length to return to after a failure.
    const qint64 previousSize = file.size();
    const QByteArray block = previousSize == 0 ? CodePage::toAnsi(csvLine(header())) + bytes : bytes;
    const bool written = file.write(block) == block.size();
    // The file is unbuffered, so fsync() covers the whole block. errno is saved at once, before
    // another call can change it. A failed sync counts as a failed write: the block is cut off,
    // and the next append writes it again without doubling it.
    const int syncError = written && ::fsync(file.handle()) != 0 ? errno : 0;
    if (!written || syncError != 0) {
        const QString reason =
            written ? QString::fromLocal8Bit(std::strerror(syncError)) : file.errorString();
        file.resize(previousSize); // no half-written block stays behind
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                                 .arg(m_fileName, reason)
                                 .toStdString());
    }
}

void ConversionJournal::completeHeader() const
{
    if (!QFile::exists(m_fileName))
        return;
    // Errors end here so that find() can still read a journal this program may not change.
    try {
        FileWriteLock lock(m_fileName);
        completeOldHeader(m_fileName);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Conversion journal: the header could not be completed:" << e.what();
    }
}

QString ConversionJournal::detailsFolder() const { return ConversionDetailsFile::folderOf(m_fileName); }

TJournalEntry TJournalEntry::fromFields(const QStringList &fields)
{
    // Columns as header() names them.
    TJournalEntry entry;
    entry.Fields = fields;
    // value() gives an empty string for an index past the end, so a line from before the last two
    // columns reads as a conversion without a details file.
    entry.Database = fields.value(1);
    entry.Quelle = fields.value(3);
    entry.Ziel = fields.value(4);
    bool isNumber = false;
    entry.PartyID = fields.value(5).toInt(&isNumber);
    // Must be the same word that fields() writes for a revert.
    entry.IsRevert = fields.value(22) == u"Zurücknahme";
    entry.DetailsFile = fields.value(23);
    entry.Valid = isNumber && entry.PartyID > 0;
    return entry;
}

std::optional<TJournalEntry> ConversionJournal::find(int partyId, const QString &database,
                                                     QString &error) const
{
    completeHeader();
    std::optional<TJournalEntry> found;
    bool reverted = false;
    const auto consider = [&](const QStringList &fields) {
        TJournalEntry entry = TJournalEntry::fromFields(fields);
        // The byte search also hits other columns, such as a count equal to the party ID, so the
        // parsed fields decide.
        if (!entry.Valid || entry.PartyID != partyId || entry.Database != database)
            return;
        if (entry.IsRevert)
            reverted = true;
        else
            found = std::move(entry);
    };
    if (QFile::exists(m_fileName)) {
        try {
            // Only the lines that name the party are read as a list: the
            // file's bytes are searched for it first.
            QFile file(m_fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                                             .arg(m_fileName, file.errorString())
                                             .toStdString());
            const QByteArray bytes = file.readAll();
            const QByteArray header = bytes.left(bytes.indexOf('\n') + 1);
            // The semicolons on both sides keep party 12 from matching 112 or 123.
            const QByteArray needle = ';' + QByteArray::number(partyId) + ';';
            for (qsizetype hit = bytes.indexOf(needle, header.size()); hit >= 0;) {
                // Widens the hit to its whole line, from behind the previous line break to behind
                // the next one, or to the end of the file if the last line has none.
                const qsizetype begin = bytes.lastIndexOf('\n', hit) + 1;
                qsizetype end = bytes.indexOf('\n', hit);
                end = end < 0 ? bytes.size() : end + 1;
                TQXCSVFileStream stream;
                stream.SetSeparator(u';');
                // The stream takes its column names from the first line, so the header goes in
                // front of the single entry.
                stream.LoadFromData(header + bytes.mid(begin, end - begin));
                stream.First();
                if (!stream.Eof())
                    consider(stream.Values());
                // Goes on behind this line, so a line with several hits is considered once.
                hit = bytes.indexOf(needle, end);
            }
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            return std::nullopt;
        }
    }
    // These are newer than the lines in the file, so they come last. They pass through fields() to
    // meet the same checks as lines read back.
    for (const TConversionRecord &record : m_unwritten)
        consider(fields(record));
    if (!found) {
        error =
            QStringLiteral("Im Umwandlungsjournal gibt es keine Umwandlung der Partei %1 in der Datenbank "
                           "\"%2\".")
                .arg(partyId)
                .arg(database);
        return std::nullopt;
    }
    found->Reverted = reverted;
    return found;
}

QString ConversionJournal::failureMessage() const
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the error or the
    // lines is not replaced.
    return QStringLiteral("Die Umwandlungen wurden gespeichert, aber der Eintrag im Umwandlungsjournal "
                          "konnte nicht geschrieben werden:\n%1\n\nEr wird beim nächsten Speichern "
                          "nachgetragen. Die Zeilen zum Kopieren:\n%2")
        .arg(m_error, lines(m_unwritten).trimmed());
}

namespace {

// Leaves out Time, Database, Operator and DetailsFile, which are set only when the conversion is
// saved. operator>> must read the same members in the same order.
QDataStream &operator<<(QDataStream &out, const TConversionRecord &r)
{
    const TConversionCounts &c = r.Counts;
    out << r.Quelle << r.Ziel << r.PartyID << r.Tuer << r.Stiege << r.Geschoss << r.LfdNr;
    for (const int *count : c.all())
        out << *count;
    return out << r.Renamed << r.Revert << r.Details;
}

QDataStream &operator>>(QDataStream &in, TConversionRecord &r)
{
    TConversionCounts &c = r.Counts;
    in >> r.Quelle >> r.Ziel >> r.PartyID >> r.Tuer >> r.Stiege >> r.Geschoss >> r.LfdNr;
    for (int *count : c.all())
        in >> *count;
    return in >> r.Renamed >> r.Revert >> r.Details;
}

} // namespace

ConversionSpool::ConversionSpool() = default;

// Defined here because destroying m_file needs the complete QTemporaryFile, which the header only
// declares. The stream is declared after the file and so goes before its device.
ConversionSpool::~ConversionSpool() = default;

bool ConversionSpool::open()
{
    m_file = std::make_unique<QTemporaryFile>();
    if (!m_file->open()) {
        m_failure = QStringLiteral("Der Zwischenspeicher für das Umwandlungsjournal konnte nicht angelegt "
                                   "werden: %1")
                        .arg(m_file->errorString());
        m_file.reset();
        return false;
    }
    m_stream.setDevice(m_file.get());
    return true;
}

void ConversionSpool::add(const TConversionRecord &record)
{
    m_stream << record;
    // Counts the record even if the stream failed; flush() reports that later.
    ++m_count;
}

bool ConversionSpool::flush()
{
    // If open() failed, this is true only as long as nothing was added, and failureMessage() still
    // holds the reason from open().
    if (!m_file)
        return m_count == 0;
    // A QDataStream keeps its first error, so this one check covers every add() before it.
    if (m_stream.status() == QDataStream::Ok && m_file->flush())
        return true;
    m_failure = QStringLiteral("Der Zwischenspeicher für das Umwandlungsjournal konnte nicht geschrieben "
                               "werden: %1")
                    .arg(m_file->errorString());
    return false;
}

bool ConversionSpool::appendSaved(ConversionJournal &journal)
{
    if (m_count == 0)
        return true;
    // Taken once, so all pieces of a run carry the same save time.
    const QDateTime savedAt = QDateTime::currentDateTime();
    QString spoolError;
    if (m_stream.status() != QDataStream::Ok || !m_file->flush() || !m_file->seek(0))
        spoolError = m_file->errorString();
    QList<TConversionRecord> missed;
    bool journaled = true;
    for (qsizetype done = 0; spoolError.isEmpty() && done < m_count;) {
        QList<TConversionRecord> piece;
        // With 2500 records the pieces hold 1000, 1000 and 500, which bounds the memory used while
        // the journal accepts them.
        for (; done < m_count && piece.size() < 1000; ++done)
            m_stream >> piece.emplace_back();
        if (m_stream.status() != QDataStream::Ok) {
            spoolError = m_file->errorString();
            break;
        }
        stampRecords(piece, savedAt);
        if (journaled)
            journaled = journal.append(piece);
        else
            missed += piece;
    }
    m_failure.clear();
    if (!journaled) {
        // The run is over: nothing will write them later, so the message
        // holds every line that is missing.
        const QList<TConversionRecord> unwritten = journal.unwritten() + missed;
        m_failure =
            QStringLiteral("Die Umwandlungen wurden gespeichert, aber %1 Einträge konnten nicht in das "
                           "Umwandlungsjournal geschrieben werden:\n%2\n\nDie Zeilen zum Kopieren:\n%3")
                .arg(unwritten.size())
                .arg(journal.error(), ConversionJournal::lines(unwritten).trimmed());
    }
    return m_failure.isEmpty();
}
