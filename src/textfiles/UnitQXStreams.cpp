/*
 * Serves a file held in memory as a sequence of records, in three layers: records of fixed size,
 * records made of text lines, and separated values under a header line; csvLine writes such lines.
 * Loading fills m_data and calls contentChanged to reset what each layer derived from it.
 * Navigation then sets m_position and calls ReadCurrent, which in the text layers collects lines
 * through readLine and scanLine until IsRecordComplete agrees, then calls ProcessRecord. A
 * streamed file holds only a window of its bytes in m_data, so stored offsets must be shifted
 * through dropped whenever bytes at the front are let go.
 */
#include "textfiles/UnitQXStreams.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

using namespace textfiles;

namespace {

// Far behind any data, yet low enough that adding an int record or header size cannot overflow
// qint64. A position set to it reads as the end of the data.
constexpr qint64 kMaxPosition = qint64(1) << 62;

// Byte 0 counts as a blank because the scan sees the raw bytes, while ProcessRecord turns each
// byte 0 into a blank afterwards.
bool isBlank(unsigned char c) { return c == ' ' || c == 0; }

ETextFileError unreadable(const QFile &file)
{
    return ETextFileError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2")
                              .arg(file.fileName(), file.errorString()));
}

std::unique_ptr<QFile> openForReading(const QString &fileName)
{
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        throw unreadable(*file);
    return file;
}

// Up to `size` bytes; `ended` when the file has no more.
QByteArray readPiece(QFile &file, qsizetype size, bool &ended)
{
    // Left uninitialized because the truncate below cuts off whatever was not filled.
    QByteArray piece(size, Qt::Uninitialized);
    qsizetype filled = 0;
    ended = false;
    // One read may deliver less than asked, so only a read of 0 bytes proves the end. A file of
    // exactly `size` bytes therefore comes back whole with `ended` false; the next call returns
    // nothing and sets it.
    while (filled < size) {
        const qint64 got = file.read(piece.data() + filled, size - filled);
        if (got < 0)
            throw unreadable(file);
        if (got == 0) {
            ended = true;
            break;
        }
        filled += qsizetype(got);
    }
    piece.truncate(filled);
    return piece;
}

} // namespace

// ---------------------------------------------------------------------------
// TQXFileStream

TQXFileStream::TQXFileStream()
{
    m_lastRecordEnd = 0;
    InitDefaults();
}

TQXFileStream::~TQXFileStream() = default;

// The members are replaced only after the whole file has been read, so a file that cannot be read
// or is too large leaves the former contents in place.
void TQXFileStream::LoadFromFile(const QString &fileName)
{
    const std::unique_ptr<QFile> file = openForReading(fileName);
    const QString tooLarge =
        QStringLiteral("Die Datei \"%1\" ist größer als %2 MiB und wird nicht eingelesen.")
            .arg(fileName)
            .arg(kMaxFileSize >> 20);
    // A sequential device does not know its size in advance; for it only the check inside the loop
    // applies.
    if (!file->isSequential() && file->size() > kMaxFileSize)
        throw ETextFileError(tooLarge);
    // A pipe or device is read in pieces, so that no more than the limit is held.
    QByteArray bytes;
    for (bool ended = false; !ended;) {
        bytes += readPiece(*file, qsizetype(1) << 20, ended);
        if (bytes.size() > kMaxFileSize)
            throw ETextFileError(tooLarge);
    }
    m_data = bytes;
    m_fileName = fileName;
    m_position = 0;
    contentChanged(true);
}

// The file name is cleared, so messages from where() then give the line only. StreamFromFile
// relies on this method for the reset and sets the name again afterwards.
void TQXFileStream::LoadFromData(const QByteArray &bytes)
{
    m_data = bytes;
    m_fileName.clear();
    m_position = 0;
    contentChanged(true);
}

// Cuts the data or pads it with zero bytes and pulls the position back to the new end: cut from
// 100 to 40 bytes, position 60 becomes 40. Zero or less empties the stream and starts over, while
// another size keeps the record counters and the header of the derived streams.
void TQXFileStream::SetSize(qint64 size)
{
    if (size <= 0) {
        m_data.clear();
        m_position = 0;
        contentChanged(true);
        return;
    }
    if (size > kMaxFileSize)
        throw std::invalid_argument("TQXFileStream::SetSize: size beyond the file limit");
    m_data.resize(size, '\0');
    m_position = std::min(m_position, size);
    contentChanged(false);
}

// At least 1, since RecNo and Last divide by it.
void TQXFileStream::SetRecordSize(int value)
{
    if (value < 1)
        throw std::invalid_argument("TQXFileStream::RecordSize must be at least 1");
    m_recordSize = value;
}

void TQXFileStream::SetHeaderSize(int value)
{
    if (value < 0)
        throw std::invalid_argument("TQXFileStream::HeaderSize must not be negative");
    m_headerSize = value;
}

void TQXFileStream::contentChanged(bool cleared)
{
    if (cleared)
        m_eof = false;
}

// The view points into m_data and is valid only until that changes. It is clipped at the end:
// position 8, count 5 in 10 bytes gives 2 bytes. A position outside the data gives an empty view,
// which ReadCurrent takes as the end.
QByteArrayView TQXFileStream::bytesAt(qint64 position, qint64 count) const
{
    if (position < 0 || position >= m_data.size() || count <= 0)
        return {};
    return QByteArrayView(m_data).sliced(position, std::min(count, m_data.size() - position));
}

bool TQXFileStream::Bof() const { return RecNo() < 1; }

bool TQXFileStream::Eof() const { return m_eof; }

// Derived from the position instead of being counted: header 10, record size 20, position 50 gives
// record 2.
qint64 TQXFileStream::RecNo() const { return (m_position - m_headerSize) / m_recordSize; }

// Hands the record at m_position to ParseRecord; a short last record arrives with fewer than
// RecordSize bytes. Without a record, m_eof is set and the position goes to the end of the record
// read last.
void TQXFileStream::ReadCurrent()
{
    const qint64 start = m_position;
    const QByteArrayView record = bytesAt(start, m_recordSize);
    m_eof = record.isEmpty();
    if (!m_eof) {
        m_lastRecordEnd = start + record.size();
        ParseRecord(record);
    }
    // Set back to the start because RecNo is computed from it, whatever ParseRecord did to the
    // position.
    m_position = m_eof ? m_lastRecordEnd : start;
}

// Passes the current bytes on without moving the position; at the end of the data RefreshRecord
// gets an empty view.
void TQXFileStream::Refresh()
{
    const QByteArrayView record = bytesAt(m_position, m_recordSize);
    m_eof = record.isEmpty();
    RefreshRecord(record);
}

void TQXFileStream::InitDefaults()
{
    m_recordSize = 1;
    m_headerSize = 0;
}

void TQXFileStream::ParseRecord(QByteArrayView) {}

void TQXFileStream::RefreshRecord(QByteArrayView) {}

// Only index 3 can match, and it is compared with the record number, not with the record's bytes.
bool TQXFileStream::CompareField(int Index, const QVariant &Value, TLocateOptions)
{
    return Index == 3 && RecNo() == Value.toLongLong();
}

void TQXFileStream::Next()
{
    m_position = std::min(m_position + m_recordSize, kMaxPosition);
    ReadCurrent();
}

void TQXFileStream::Prior()
{
    // After the end of the data the position stands behind a short last
    // record; the record before is that of RecNo - 1, not RecordSize bytes back.
    if (Bof())
        ReadCurrent();
    else
        SetRecNo(RecNo() - 1);
}

void TQXFileStream::First()
{
    m_position = m_headerSize;
    ReadCurrent();
}

void TQXFileStream::Last()
{
    // Works from the last byte, so that the division rounds down to the start of the record
    // holding it. With 25 bytes, header 5 and record size 8, (24 - 5) / 8 is 2 and the position 5
    // + 16 = 21, a record of 4 bytes. Empty data ends in m_eof.
    const qint64 last = m_data.size() - 1;
    m_position = m_headerSize + qint64(m_recordSize) * ((last - m_headerSize) / m_recordSize);
    ReadCurrent();
}

void TQXFileStream::SetRecNo(qint64 N)
{
    qint64 offset = 0;
    // A negative number and a product that overflows both become positions for which bytesAt
    // returns nothing, so ReadCurrent reports the end instead of reading a wrong record.
    if (N < 0 || qMulOverflow(N, qint64(m_recordSize), &offset) || offset > kMaxPosition)
        m_position = N < 0 ? -1 : kMaxPosition;
    else
        m_position = offset + m_headerSize;
    ReadCurrent();
}

// ---------------------------------------------------------------------------
// TQXTextFileStream

TQXTextFileStream::TQXTextFileStream() = default;

TQXTextFileStream::~TQXTextFileStream() = default;

// Loads the first piece and keeps the file open for readMore if there may be more. The file is
// opened before anything is replaced, so a failure to open leaves the stream as it was.
void TQXTextFileStream::StreamFromFile(const QString &fileName, qsizetype pieceSize)
{
    if (pieceSize < 1)
        throw std::invalid_argument("TQXTextFileStream::StreamFromFile: piece size must be at least 1");
    std::unique_ptr<QFile> file = openForReading(fileName);
    bool ended = false;
    LoadFromData(readPiece(*file, std::max<qsizetype>(pieceSize, 3), ended)); // a byte-order mark whole
    m_fileName = file->fileName(); // fileName may be m_fileName, which loading cleared
    m_pieceSize = pieceSize;
    // Only now, because LoadFromData resets m_source through contentChanged.
    if (!ended)
        m_source = std::move(file);
    // Worked out again because m_source has changed: with the file still open, a trailing byte 1A
    // in the first piece is not the end of the file.
    setTextEnd();
}

// The lines of the current record without their line ends, read from m_data and not from the
// joined record text.
QStringList TQXTextFileStream::Lines() const
{
    QStringList lines;
    for (const LineRange &line : m_lines) {
        QByteArray bytes = m_data.mid(line.begin, line.end - line.begin);
        std::replace(bytes.begin(), bytes.end(), '\0', ' ');
        lines.append(decode(bytes));
    }
    return lines;
}

// m_source must be reset before setTextEnd, which tests it, and m_utf8 is settled here for the
// derived stream's table of byte kinds. If `cleared` is false, the record and line counters go on.
void TQXTextFileStream::contentChanged(bool cleared)
{
    TQXFileStream::contentChanged(cleared);
    // Whatever was streamed before is replaced.
    m_source.reset();
    m_dropped = 0;
    m_keepFrom = 0;
    m_utf8 = m_data.startsWith("\xEF\xBB\xBF");
    m_textBegin = m_utf8 ? 3 : 0;
    setTextEnd();
    m_lines.clear();
    if (cleared) {
        m_recNo = 0;
        m_recordStart = 0;
        m_recordLine = 0;
        m_nextLine = 1;
    }
}

void TQXTextFileStream::setTextEnd()
{
    m_textEnd = m_data.size();
    // The DOS end of file only counts at the end of the file.
    if (!m_source && m_textEnd > m_textBegin && m_data.at(m_textEnd - 1) == '\x1A')
        --m_textEnd;
}

// Every offset into m_data that outlives a call must be shifted here or in an override that also
// calls this one; otherwise it points to other bytes after the next piece. m_textBegin stops at 0
// once the byte-order mark is gone.
void TQXTextFileStream::dropped(qsizetype count)
{
    m_position -= count;
    m_lastRecordEnd -= count;
    m_recordStart -= count;
    m_keepFrom -= count;
    m_textBegin = std::max<qsizetype>(0, m_textBegin - count);
    for (LineRange &line : m_lines) {
        line.begin -= count;
        line.end -= count;
    }
}

// Of a streamed file, reads on until the line that begins at `from` is held
// whole (with the byte after a CR, which may belong to its line end), the
// record has run past its limit or the file has ended. Returns where the line
// begins now.
qsizetype TQXTextFileStream::holdLine(qsizetype from)
{
    // Remembers how far the search has come, so that a long line is not searched from its
    // beginning after each piece.
    qsizetype searched = from;
    while (m_source) {
        const char *data = m_data.constData();
        const qsizetype size = m_data.size();
        while (searched < size && data[searched] != '\n' && data[searched] != '\r' && data[searched] != '\f')
            ++searched;
        // A CR as the last byte held is not enough: if its LF came with the next piece, it would
        // count as an empty line of its own.
        if (searched < size && (data[searched] != '\r' || searched + 1 < size))
            break;
        if (size - m_recordStart > kMaxRecordSize)
            break; // ReadCurrent refuses the record
        const qsizetype count = readMore();
        from -= count;
        searched -= count;
    }
    return from;
}

// Lets go of what lies before the record before the one being read, and
// reads the next piece. Returns how many bytes were let go.
qsizetype TQXTextFileStream::readMore()
{
    // The smaller of the two, because after First the record being read begins before the one read
    // previously. Once the bytes before m_keepFrom are gone it is 0, and further pieces for the
    // same record drop nothing.
    const qsizetype count = qsizetype(std::min(m_keepFrom, m_recordStart));
    if (count > 0) {
        m_data.remove(0, count);
        m_dropped += count;
        dropped(count);
    }
    bool ended = false;
    m_data += readPiece(*m_source, m_pieceSize, ended);
    if (ended)
        m_source.reset();
    // Must follow the reset of m_source, since the DOS end of file is honoured only once the
    // source is closed.
    setTextEnd();
    return count;
}

qsizetype TQXTextFileStream::scanLine(qsizetype from)
{
    const char *data = m_data.constData();
    qsizetype at = from;
    while (at < m_textEnd && data[at] != '\n' && data[at] != '\r' && data[at] != '\f')
        ++at;
    return at;
}

// Appends the next line to m_lines and moves behind its line end. CR LF counts as one line end, as
// does a single CR, LF or form feed. A line end closing the file starts no further line: after "a"
// and LF the next call reports the end.
bool TQXTextFileStream::readLine()
{
    // First sets the position to 0; this skips the byte-order mark.
    qsizetype from = qsizetype(std::max<qint64>(m_position, m_textBegin));
    if (m_source)
        from = holdLine(from);
    if (from >= m_textEnd) {
        m_eof = true;
        return false;
    }
    const qsizetype end = scanLine(from);
    // Appended after the scan, because the CSV scanLine takes an empty m_lines as the beginning of
    // a record.
    m_lines.push_back({from, end});
    qsizetype next = end;
    if (next < m_textEnd) {
        const char *data = m_data.constData();
        const bool crLf = data[next] == '\r' && next + 1 < m_textEnd && data[next + 1] == '\n';
        next += crLf ? 2 : 1;
    }
    m_position = next;
    m_lastRecordEnd = next;
    ++m_nextLine;
    return true;
}

QString TQXTextFileStream::where(qint64 line) const
{
    if (m_fileName.isEmpty())
        return QStringLiteral("Zeile %1: ").arg(line);
    return QStringLiteral("Datei \"%1\", Zeile %2: ").arg(m_fileName).arg(line);
}

QString TQXTextFileStream::decode(QByteArrayView bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : CodePage::fromAnsi(bytes);
}

// Joins lines until the record is complete. The caller has already set m_recNo to the record
// wanted; at the end of the data it is taken back, so it stays at the last record. A file that
// ends within a record raises an error.
void TQXTextFileStream::ReadCurrent()
{
    const qint64 previousLine = m_recordLine;
    m_keepFrom = m_recordStart; // the current record stays readable until the next is complete
    m_recordStart = m_position;
    m_recordLine = m_nextLine;
    m_lines.clear();
    while (readLine()) {
        // Checked after each line, so an unclosed quote cannot gather the whole file into one
        // record. The wording depends on whether more than one line has been read.
        if (m_position - m_recordStart > kMaxRecordSize) {
            m_lines.clear();
            throw ETextFileError(
                where(m_recordLine)
                + (m_nextLine - m_recordLine > 1
                       ? QStringLiteral("Der Datensatz ist länger als %1 Bytes; vermutlich wird ein "
                                        "Anführungszeichen nicht geschlossen.")
                       : QStringLiteral("Die Zeile ist länger als %1 Bytes."))
                      .arg(kMaxRecordSize));
        }
        if (IsRecordComplete())
            break;
    }
    if (m_eof) {
        --m_recNo;
        if (!m_lines.empty()) {
            m_lines.clear();
            throw ETextFileError(
                where(m_recordLine)
                + QStringLiteral("Ein Anführungszeichen wird bis zum Dateiende nicht geschlossen."));
        }
        // No new record came, so later messages keep naming the line of the last one.
        m_recordLine = previousLine;
        return;
    }
    ProcessRecord();
}

// RefreshRecord sees m_position at the start of the current record; afterwards reading goes on
// where it was.
void TQXTextFileStream::Refresh()
{
    const qint64 saved = m_position;
    m_position = m_recordStart;
    RefreshRecord();
    m_position = saved;
}

void TQXTextFileStream::Next()
{
    ++m_recNo;
    ReadCurrent();
}

// Text records have no fixed length, so going back means reading again from the beginning through
// SetRecNo.
void TQXTextFileStream::Prior()
{
    if (m_recNo > 0)
        SetRecNo(m_recNo - 1);
    m_eof = false;
}

void TQXTextFileStream::First()
{
    // Reopens the file by its name and piece size, which also resets the header and the counters
    // through contentChanged.
    if (m_dropped > 0) // the file's beginning is no longer held
        StreamFromFile(m_fileName, m_pieceSize);
    m_recNo = 0;
    m_position = 0;
    m_eof = false;
    m_nextLine = 1;
    ReadCurrent();
}

void TQXTextFileStream::Last()
{
    while (!m_eof)
        Next();
}

// Works forwards only: from record 7 to 5 it starts over with First and reads on. A number beyond
// the last record stops at the end of the data.
void TQXTextFileStream::SetRecNo(qint64 N)
{
    if (N < m_recNo || m_eof)
        First();
    while (m_recNo < N && !m_eof)
        Next();
}

// ---------------------------------------------------------------------------
// TQXCSVFileStream

TQXCSVFileStream::TQXCSVFileStream() { SetSeparator(u';'); }

void TQXCSVFileStream::SetSeparator(QChar value)
{
    // The scan compares single bytes, so the separator must have a byte in the ANSI code page; a
    // "?" for another character is taken as having none. Quote, line ends and byte 0 already have
    // a meaning in the kind table. The old separator stays if this raises.
    const QByteArray ansi = CodePage::toAnsi(QStringView(&value, 1));
    const char byte = ansi.at(0);
    if ((byte == '?' && value != u'?') || byte == '"' || byte == '\n' || byte == '\r' || byte == '\f'
        || byte == '\0')
        throw std::invalid_argument("TQXCSVFileStream: unusable separator");
    m_separator = value;
    m_separatorByte = byte;
    buildKindTable();
}

// Depends on the separator and on m_utf8 and must be rebuilt when either changes. The separator is
// entered last, so it overrides the kinds set before.
void TQXCSVFileStream::buildKindTable()
{
    std::fill(std::begin(m_kind), std::end(m_kind), kPlain);
    m_kind[static_cast<unsigned char>('"')] = kQuote;
    m_kind[static_cast<unsigned char>('\n')] = kLineEnd;
    m_kind[static_cast<unsigned char>('\r')] = kLineEnd;
    m_kind[static_cast<unsigned char>('\f')] = kLineEnd;
    m_kind[0] = kNul;
    const auto sep = static_cast<unsigned char>(m_separatorByte);
    // In UTF-8 a byte above 127 is part of a longer character, never a separator.
    if (sep < 0x80 || !m_utf8)
        m_kind[sep] = kSeparator;
    if (sep == ' ')
        m_kind[0] = kSeparator; // byte 0 reads as a blank
}

void TQXCSVFileStream::contentChanged(bool cleared)
{
    // Must come first: it determines m_utf8, which buildKindTable reads.
    TQXTextFileStream::contentChanged(cleared);
    buildKindTable();
    m_hasValues = false;
    m_fields.clear();
    m_textCopy.clear();
    m_textIsCopy = false;
    m_textOffset = 0;
    m_textLength = 0;
    if (cleared) {
        m_fieldNames.clear();
        m_headerText.clear();
        m_headerComment.clear();
    }
}

void TQXCSVFileStream::dropped(qsizetype count)
{
    TQXTextFileStream::dropped(count);
    // A copied record has its own buffer, which dropping bytes from m_data does not touch.
    if (!m_textIsCopy)
        m_textOffset -= count;
}

// Settles a quote that was the last significant character of its line. It was met inside quotes,
// so switching m_inQuotes closes the field; any other character leaves it open.
void TQXCSVFileStream::resolvePending(bool nextIsSeparator)
{
    if (nextIsSeparator)
        m_inQuotes = !m_inQuotes;
    m_pending = false;
}

// Finds the line end and, on the way, follows the quotes of the record: a
// double quote opens a quoted field right after a separator (blanks between
// allowed); inside one, a doubled quote stands for a quote, a quote whose next
// significant character (not a blank, byte 0 or line break) is the separator
// closes it, and so does one with nothing significant after it when the
// record's count of quotes is even.
// When a quote's next significant character lies beyond this line, the
// decision waits for the next line (m_pending).
qsizetype TQXCSVFileStream::scanLine(qsizetype from)
{
    // Unsigned, because bytes above 127 serve as indexes into m_kind.
    const auto *data = reinterpret_cast<const unsigned char *>(m_data.constData());
    const unsigned char *p = data + from;
    const unsigned char *const end = data + m_textEnd;
    // Only the first line resets the state; the following lines of a record carry on with the open
    // quote, the waiting quote and the count.
    if (m_lines.empty()) {
        m_quoteCountOdd = false;
        m_atFieldStart = true; // the first field may be quoted like any other
        m_inQuotes = false;
        m_pending = false;
        m_recordHasQuote = false;
        m_recordHasNul = false;
    } else {
        m_atFieldStart = false; // the line break before this line
    }

    // Bytes without a meaning of their own between two marked ones.
    const auto plainRun = [this](const unsigned char *a, const unsigned char *b) {
        // Plain text matters only at a field's start or behind a waiting quote. Blanks leave both
        // states as they are; the first other byte ends them.
        if (a == b || !(m_atFieldStart || m_pending))
            return;
        while (a < b && isBlank(*a))
            ++a;
        if (a < b) {
            if (m_pending)
                resolvePending(false);
            m_atFieldStart = false;
        }
    };

    // Start of the bytes not yet judged by plainRun. It must be called before each marked byte is
    // handled: in a"b the a ends the field start, so the quote is ordinary text.
    const unsigned char *run = p;
    while (true) {
        while (p < end && m_kind[*p] == kPlain)
            ++p;
        if (p == end || m_kind[*p] == kLineEnd)
            break;
        const unsigned char kind = m_kind[*p];
        if (kind == kNul) {
            m_recordHasNul = true; // a blank: the run goes on
            ++p;
            continue;
        }
        plainRun(run, p);
        if (kind == kQuote) {
            m_recordHasQuote = true;
            m_quoteCountOdd = !m_quoteCountOdd;
            if (m_pending)
                resolvePending(false);
            // The field start outlasts the quote, so quotes at the front simply switch: "" opens
            // and closes an empty field. In """a""" the third quote opens again, the pair after
            // the a is a doubled quote, and the last one closes.
            if (m_atFieldStart) {
                m_inQuotes = !m_inQuotes;
            } else if (m_inQuotes && p + 1 < end && p[1] == '"') {
                m_quoteCountOdd = !m_quoteCountOdd; // a doubled quote stands for one
                ++p;
            } else if (m_inQuotes) {
                // In "a"b"; the quote before b is followed by no separator and stays text; the one
                // before the semicolon closes the field.
                const unsigned char *next = p + 1;
                while (next < end && isBlank(*next))
                    ++next;
                if (next == end || m_kind[*next] == kLineEnd) {
                    m_pending = true;
                    // The count includes this quote. A line "a" has two and may close here; "a"b"
                    // has three, so the record goes on with the next line unless a separator comes
                    // first there.
                    m_pendingQuoteCountEven = !m_quoteCountOdd;
                } else if (m_kind[*next] == kSeparator) {
                    m_inQuotes = false;
                }
            }
        } else { // separator
            // Happens when the separator is the blank. The mark makes ProcessRecord turn byte 0
            // into a real blank, which the search in parseFields can find.
            if (*p == 0)
                m_recordHasNul = true;
            if (m_pending && !isBlank(*p))
                resolvePending(true);
            m_atFieldStart = true;
        }
        ++p;
        run = p;
    }
    plainRun(run, p);
    return p - data;
}

// Judges a waiting quote provisionally and leaves m_pending as it is: if the record is not
// complete, the next line still decides.
bool TQXCSVFileStream::IsRecordComplete()
{
    if (m_lines.empty())
        return false;
    // Nothing significant follows a waiting quote: it closes when the count is even.
    const bool inQuotes = m_inQuotes != (m_pending && m_pendingQuoteCountEven);
    return !inQuotes;
}

// A single line without byte 0 is used in place; otherwise the lines are copied and joined with CR
// LF, whatever the line breaks were. Record 0 is the header, the others are cut into fields.
void TQXCSVFileStream::ProcessRecord()
{
    if (m_lines.size() == 1 && !m_recordHasNul) {
        m_textIsCopy = false;
        m_textOffset = m_lines.front().begin;
        m_textLength = m_lines.front().end - m_lines.front().begin;
    } else {
        m_textCopy.clear();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (i > 0)
                m_textCopy += "\r\n";
            m_textCopy.append(
                QByteArrayView(m_data).sliced(m_lines[i].begin, m_lines[i].end - m_lines[i].begin));
        }
        std::replace(m_textCopy.begin(), m_textCopy.end(), '\0', ' ');
        m_textIsCopy = true;
        m_textOffset = 0;
        m_textLength = m_textCopy.size();
    }
    const char *text = m_textIsCopy ? m_textCopy.constData() : m_data.constData() + m_textOffset;
    // Trims trailing blanks, tabs and other control characters. Trailing tab separators go too,
    // but parseFields leaves the missing fields empty.
    while (m_textLength > 0 && static_cast<unsigned char>(text[m_textLength - 1]) <= ' ')
        --m_textLength;

    if (m_recNo == 0)
        readHeader(decode(recordBytes()));
    else
        parseFields();
}

QByteArrayView TQXCSVFileStream::recordBytes() const
{
    // Worked out on each call, since the buffers can move when data is read or dropped.
    const char *base = m_textIsCopy ? m_textCopy.constData() : m_data.constData();
    return QByteArrayView(base + m_textOffset, m_textLength);
}

QString TQXCSVFileStream::RecordText() const { return decode(recordBytes()); }

void TQXCSVFileStream::readHeader(const QString &recordText)
{
    // The last brace group is the header's comment.
    QString header = recordText;
    QString commentReversed;
    bool collecting = false;
    // Searched from the back, hence the reversed comment. Name;Ort {Stand Mai} gives the comment
    // "Stand Mai" and the header Name;Ort; the group is overwritten with blanks so that text
    // behind it remains.
    for (qsizetype i = header.size() - 1; i >= 0; --i) {
        const QChar c = header[i];
        if (c == u'}') {
            collecting = true;
            header[i] = u' ';
        } else if (c == u'{') {
            header[i] = u' ';
            break;
        } else if (collecting) {
            commentReversed += c;
            header[i] = u' ';
        }
    }
    std::reverse(commentReversed.begin(), commentReversed.end());
    m_headerComment = commentReversed.trimmed();
    m_headerText = header.trimmed();

    m_fieldNames.clear();
    const QString lower = m_headerText.toLower();
    if (!lower.isEmpty()) {
        // False if the separator is a byte above 127 in a UTF-8 file; the whole header is then one
        // name.
        const bool splits = m_kind[static_cast<unsigned char>(m_separatorByte)] == kSeparator;
        // Checked before the list is built. Two separators make three names, but a;b; has only
        // two, because the empty name after a final separator is dropped below.
        if (splits && lower.count(m_separator) >= kMaxFieldCount + (lower.endsWith(m_separator) ? 1 : 0))
            throw ETextFileError(
                where(m_recordLine)
                + QStringLiteral("Die Kopfzeile hat mehr als %1 Spalten.").arg(kMaxFieldCount));
        QStringList names = splits ? lower.split(m_separator) : QStringList{lower};
        if (names.size() > 1 && names.last().isEmpty())
            names.removeLast();
        for (const QString &name : std::as_const(names)) {
            const QString t = name.trimmed();
            const bool quoted =
                t.size() >= 2 && t.front() == t.back() && (t.front() == u'"' || t.front() == u'\'');
            m_fieldNames.append(quoted ? t.mid(1, t.size() - 2) : t);
        }
    }
    // Called last, so that the handler finds names and comment complete.
    if (OnHeader)
        OnHeader(this);
}

// Notes offset and length of each field relative to recordBytes, one per header column. Fields
// missing from the record stay empty, surplus ones are ignored.
void TQXCSVFileStream::parseFields()
{
    const qsizetype count = m_fieldNames.size();
    m_fields.assign(count, {0, 0});
    m_hasValues = true;
    const QByteArrayView text = recordBytes();
    const char *t = text.data();
    const qsizetype length = text.size();
    const auto isSeparator = [this](char c) { return m_kind[static_cast<unsigned char>(c)] == kSeparator; };
    qsizetype field = 0;
    qsizetype start = 0;

    if (!m_recordHasQuote) {
        // Every separator splits.
        const bool splits = isSeparator(m_separatorByte);
        // With four columns a;;b gives {0,1}, {2,0} and {3,1}; the fourth stays {0,0}.
        while (field < count) {
            const void *hit = splits ? std::memchr(t + start, m_separatorByte, length - start) : nullptr;
            const qsizetype stop = hit ? static_cast<const char *>(hit) - t : length;
            m_fields[field++] = {start, stop - start};
            if (!hit)
                break;
            start = stop + 1;
        }
        return;
    }

    // Follows the same quote rules as scanLine; change both together, or the fields no longer fit
    // the record's borders. Here the record is whole, so the look ahead also passes over line
    // breaks.
    bool atFieldStart = true;
    bool inQuotes = false;
    for (qsizetype i = 0; i < length && field < count; ++i) {
        const char c = t[i];
        if (isSeparator(c) && !inQuotes) {
            m_fields[field++] = {start, i - start};
            start = i + 1;
            atFieldStart = true;
        } else if (c == '"' && (atFieldStart || inQuotes)) {
            if (atFieldStart) {
                inQuotes = !inQuotes;
            } else if (i + 1 < length && t[i + 1] == '"') {
                ++i; // a doubled quote stands for one
            } else {
                qsizetype next = i + 1;
                while (next < length
                       && (t[next] == ' ' || t[next] == '\r' || t[next] == '\n' || t[next] == 0))
                    ++next;
                if (next < length && isSeparator(t[next]))
                    inQuotes = !inQuotes;
            }
        } else if (c != ' ') {
            atFieldStart = false;
        }
    }
    // The last field runs to the end of the record, so its closing quote needs no separator behind
    // it.
    if (field < count)
        m_fields[field] = {start, length - start};
}

// The index must be valid; callers check it. Without double quotes the value keeps its outer
// blanks, and a pair of single quotes is removed only if it stands at the very ends.
QString TQXCSVFileStream::fieldText(int index) const
{
    const auto [offset, length] = m_fields[index];
    const QByteArrayView bytes = recordBytes().sliced(offset, length);
    // blanks outside a pair of double quotes are no part of the value
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && bytes[from] == ' ')
        ++from;
    while (to > from && bytes[to - 1] == ' ')
        --to;
    if (to - from >= 2 && bytes[from] == '"' && bytes[to - 1] == '"') {
        QString text = decode(bytes.sliced(from + 1, to - from - 2));
        text.replace(QLatin1StringView("\"\""), QLatin1StringView("\""));
        // the apostrophe that kept a spreadsheet from taking it for a formula
        qsizetype apostrophes = 0;
        while (apostrophes < text.size() && text[apostrophes] == u'\'')
            ++apostrophes;
        // Undoes what csvField adds: "'=A1" becomes =A1, while "'abc" keeps its apostrophe. Of
        // several, just one goes, so a text that itself began with '= comes back unchanged.
        if (apostrophes > 0 && textfiles::startsFormula(QStringView(text).mid(apostrophes)))
            text.remove(0, 1);
        return text;
    }
    const bool singleQuoted = bytes.size() >= 2 && bytes.front() == '\'' && bytes.back() == '\'';
    return decode(singleQuoted ? bytes.sliced(1, bytes.size() - 2) : bytes);
}

// The values as they stand in the record, without TranslateValue.
QStringList TQXCSVFileStream::Values() const
{
    QStringList values;
    if (!m_hasValues)
        return values;
    values.reserve(qsizetype(m_fields.size()));
    for (int i = 0; i < int(m_fields.size()); ++i)
        values.append(fieldText(i));
    return values;
}

QString TQXCSVFileStream::NormalizeFieldName(const QString &Name) const { return Name.toLower(); }

QString TQXCSVFileStream::TranslateValue(const QString &Text, int) const { return Text; }

QString TQXCSVFileStream::GetFieldText(int Index) const
{
    // Covers the -1 that FieldIndex returns for an unknown name: such a field reads as empty, even
    // before the first record.
    if (Index < 0)
        return {};
    if (!m_hasValues)
        throw ETextFileError(QStringLiteral("Es wurde noch kein Datensatz gelesen."));
    if (Index >= int(m_fields.size()))
        return {};
    return TranslateValue(fieldText(Index), Index);
}

// The name passes through NormalizeFieldName first, so a derived stream can map it to another
// column; an empty result means not found. Of columns with the same name the first wins.
int TQXCSVFileStream::FieldIndex(const QString &Name) const
{
    const QString column = NormalizeFieldName(Name);
    if (column.isEmpty())
        return -1;
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The inherited First reads the header as record 0; Next then moves to the first data record,
// number 1.
void TQXCSVFileStream::First()
{
    TQXTextFileStream::First();
    Next();
}

// Compares the translated text, as GetFieldText returns it. With loPartialKey the field only has
// to begin with the value, so an empty value matches.
bool TQXCSVFileStream::CompareField(int Index, const QVariant &Value, TLocateOptions Options)
{
    QString text = GetFieldText(Index);
    QString value = Value.toString();
    if (Options & loCaseInsensitive) {
        text = text.toLower();
        value = value.toLower();
    }
    return (Options & loPartialKey) ? text.startsWith(value) : text == value;
}

void TQXCSVFileStream::RefreshRecord() {}

// ---------------------------------------------------------------------------
// Writing

bool textfiles::startsFormula(QStringView text)
{
    static const QString triggers = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && triggers.contains(text.front());
}

namespace {

// A plain decimal number: a spreadsheet shows it as the number it is.
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?$"));
    return number.match(text).hasMatch();
}

// Writes a value so that fieldText gives it back, apart from line breaks, which become CR LF.
QString csvField(QString text)
{
    // TQXCSVFileStream reads every line break as CR LF
    if (text.contains(u'\r') || text.contains(u'\n'))
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(u'\r', u'\n')
            .replace(QLatin1String("\n"), QLatin1String("\r\n"));
    qsizetype apostrophes = 0;
    while (apostrophes < text.size() && text[apostrophes] == u'\'')
        ++apostrophes;
    // Apostrophes in front are skipped just as in fieldText, so '=1 gets a second one and survives
    // the reading. Numbers such as -5,3 stay as they are; -5+3 counts as a formula.
    const bool formula = textfiles::startsFormula(QStringView(text).mid(apostrophes)) && !isPlainNumber(text);
    // Besides separator, quote and line ends, two cases need quotes because reading would alter
    // them: blanks or control characters at the edges, trimmed at the end of a record, and a pair
    // of single quotes, which fieldText removes.
    const bool quote = formula || text.contains(u';') || text.contains(u'"') || text.contains(u'\n')
                       || text.contains(u'\f')
                       || (!text.isEmpty() && (text.front() <= u' ' || text.back() <= u' '))
                       || (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'');
    if (!quote)
        return text;
    // For example, =A1 becomes "'=A1" and a"b becomes "a""b".
    return u'"' + (formula ? QStringLiteral("'") : QString()) + text.replace(u'"', QLatin1String("\"\""))
           + u'"';
}

} // namespace

// Joins with a semicolon, the separator a TQXCSVFileStream starts with; a stream set to another
// one would not split these lines. An empty list gives just the line end.
QString csvLine(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(u';') + QStringLiteral("\r\n");
}
