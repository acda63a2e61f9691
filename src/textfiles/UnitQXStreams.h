#pragma once

#include "db/QXDataSet.h" // TLocateOptions
#include "errors/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QFile;

// Record readers for files held in memory: fixed-size records (TQXFileStream),
// line-based records (TQXTextFileStream) and separator-delimited lists with a
// header line (TQXCSVFileStream). The caller loads the whole file and walks it
// with First, Next, Prior, Last and SetRecNo; a text stream may instead read a
// file piece by piece as it is walked (StreamFromFile). The streams only ever
// open a file read-only; nothing here writes.
//
// Limits (whatever a file holds, memory stays bounded by them):
// - a file is loaded only up to kMaxFileSize bytes; a larger one is refused
//   (a streamed file may have any size);
// - a record of a text stream (all its lines) may hold at most kMaxRecordSize
//   bytes; a longer one, or a quote that runs on for that long, is an error
//   naming the line where the record begins;
// - a header line may name at most kMaxFieldCount columns. Fields beyond the
//   header's count are never stored.
namespace textfiles {
inline constexpr qint64 kMaxFileSize = qint64(1) << 30;   // 1 GiB
inline constexpr qint64 kMaxRecordSize = qint64(1) << 20; // 1 MiB
inline constexpr int kMaxFieldCount = 10000;
// What a streamed file is read in.
inline constexpr qsizetype kPieceSize = qsizetype(1) << 16; // 64 KiB

// A character that makes a spreadsheet program take a cell for a formula
// when it comes first: = + - @, tab, CR.
bool startsFormula(QStringView text);

} // namespace textfiles

// One line of a semicolon list that a spreadsheet program shows as text and
// TQXCSVFileStream reads back field for field, CR LF at the end. A field is
// written in double quotes (doubling its own) when it holds a semicolon, a
// quote, a line break or a form feed, begins or ends with a blank or control
// character, or is enclosed in single quotes. A field that a spreadsheet
// would take for a formula (one that starts, after any apostrophes, with
// = + - @ tab or CR; a plain number such as -5 excepted) is written in double
// quotes behind one more apostrophe: "'=SUMME(A1)". Line breaks in a field are
// written as CR LF.
QString csvLine(const QStringList &fields);

// A text file that cannot be read, or whose content breaks the limits above.
// The message names the file (when the stream was loaded from one) and the line.
class ETextFileError : public ETarVeloError
{
public:
    using ETarVeloError::ETarVeloError;
};

// Fixed-size records: HeaderSize bytes, then records of RecordSize bytes. The
// current record always starts at the stream position.
class TQXFileStream
{
public:
    TQXFileStream();
    virtual ~TQXFileStream();
    TQXFileStream(const TQXFileStream &) = delete;
    TQXFileStream &operator=(const TQXFileStream &) = delete;

    // Loading replaces the content and clears the record state; the position
    // goes to 0. LoadFromFile raises ETextFileError for a file that cannot be
    // read or is larger than kMaxFileSize.
    void LoadFromFile(const QString &fileName);
    void LoadFromData(const QByteArray &bytes);
    // 0 clears the stream (and Eof); other sizes cut or extend with zero bytes.
    void SetSize(qint64 size);
    qint64 Size() const { return m_data.size(); }
    qint64 Position() const { return m_position; }
    void SetPosition(qint64 position) { m_position = position; }
    const QByteArray &Memory() const { return m_data; }
    // The file last loaded with LoadFromFile; empty for data loaded otherwise.
    const QString &FileName() const { return m_fileName; }

    // At least 1 and at least 0 (std::invalid_argument otherwise).
    int RecordSize() const { return m_recordSize; }
    void SetRecordSize(int value);
    int HeaderSize() const { return m_headerSize; }
    void SetHeaderSize(int value);
    qint64 LastRecordEnd() const { return m_lastRecordEnd; }

    virtual bool Bof() const;
    virtual bool Eof() const;
    virtual qint64 RecNo() const;
    virtual void ReadCurrent();
    virtual void Refresh();
    virtual void InitDefaults();
    // Hooks for descendants that interpret a record; the bytes stay valid
    // until the stream is loaded or resized.
    virtual void ParseRecord(QByteArrayView buffer);
    virtual void RefreshRecord(QByteArrayView buffer);
    // Index 3 compares RecNo with Value; every other index gives false.
    virtual bool CompareField(int Index, const QVariant &Value, TLocateOptions Options);
    virtual void Next();
    virtual void Prior();
    virtual void First();
    virtual void Last();
    virtual void SetRecNo(qint64 N);

protected:
    // Called after the content was replaced or the size became 0.
    virtual void contentChanged(bool cleared);
    QByteArrayView bytesAt(qint64 position, qint64 count) const;

    QByteArray m_data;
    QString m_fileName;
    qint64 m_position = 0;
    qint64 m_lastRecordEnd = 0;
    bool m_eof = false;

private:
    int m_recordSize = 1;
    int m_headerSize = 0;
};

// Line-based records. A line ends at LF, CR LF, a lone CR or a form feed; the
// last line needs no line end. A UTF-8 byte-order mark at the start marks the
// text as UTF-8 (and is not part of the first line); otherwise the text is
// Windows-1252. One Ctrl-Z as the very last byte (DOS end of file) is ignored.
// Byte 0 reads as a blank. Descendants say when a record is complete and what
// it means.
class TQXTextFileStream : public TQXFileStream
{
public:
    using TQXFileStream::RefreshRecord;

    TQXTextFileStream();
    ~TQXTextFileStream() override;

    // Reads fileName piece by piece (pieceSize bytes at a time) while the
    // records are walked, instead of loading it whole: whatever the file's
    // size, the stream holds the current record, the one being read and one
    // piece. Going back (First, Prior, SetRecNo to an earlier record) reads
    // the file again from its start. Size, Memory, Position and
    // LastRecordEnd then describe the part held. Raises ETextFileError for a
    // file that cannot be read, now or later while it is walked.
    void StreamFromFile(const QString &fileName, qsizetype pieceSize = textfiles::kPieceSize);

    // Offset in the file (or the data) where the current record begins.
    qint64 RecordStart() const { return m_dropped + m_recordStart; }
    // The physical lines of the current record, line ends removed.
    QStringList Lines() const;
    // 1-based line of the file where the current record begins; 0 before any.
    qint64 LineNumber() const { return m_recordLine; }
    bool IsUtf8() const { return m_utf8; }

    // Byte 0 becomes a blank; every other byte stays.
    static char MapChar(char c) { return c == 0 ? ' ' : c; }

    virtual bool IsRecordComplete() = 0;
    virtual void ProcessRecord() = 0;
    virtual void RefreshRecord() = 0;

    qint64 RecNo() const override { return m_recNo; }
    void ReadCurrent() override;
    void Refresh() override;
    void Next() override;
    void Prior() override;
    void First() override;
    void Last() override;
    void SetRecNo(qint64 N) override;

protected:
    struct LineRange
    {
        qsizetype begin;
        qsizetype end; // without the line end
    };

    void contentChanged(bool cleared) override;
    // Where the line that begins at `from` ends (its line end, or the end of
    // the text). Descendants may look at the line's bytes on the way.
    virtual qsizetype scanLine(qsizetype from);
    // The first `count` bytes held of a streamed file were let go; offsets
    // into the data move down by as much.
    virtual void dropped(qsizetype count);
    // "Datei "x", Zeile n: " for messages about the current record.
    QString where(qint64 line) const;
    QString decode(QByteArrayView bytes) const;

    std::vector<LineRange> m_lines;
    qsizetype m_textBegin = 0; // after a byte-order mark
    qsizetype m_textEnd = 0;   // before a final Ctrl-Z
    qint64 m_recNo = 0;
    qint64 m_recordStart = 0;
    qint64 m_recordLine = 0;
    qint64 m_nextLine = 1;
    bool m_utf8 = false;

private:
    bool readLine();
    qsizetype holdLine(qsizetype from);
    qsizetype readMore();
    void setTextEnd();

    // A streamed file: open while more is to be read.
    std::unique_ptr<QFile> m_source;
    qsizetype m_pieceSize = textfiles::kPieceSize;
    qint64 m_dropped = 0;  // bytes of the file before the data held
    qint64 m_keepFrom = 0; // where the record before the one being read begins
};

// A separator-delimited list: record 0 is the header line, data records
// follow. A field that starts with a double quote (blanks before it allowed)
// may hold separators and line breaks; the record then runs on until
// the quote closes. Field values are the text between the separators with one
// pair of surrounding quotes removed; inside a pair of double quotes a doubled
// quote stands for one, and blanks outside the pair are no part of the value
// (blanks around an unquoted value are). Line breaks inside a field read as
// CR LF. A double-quoted value that starts with an apostrophe followed by a
// character a spreadsheet takes for a formula (see csvLine) loses that
// apostrophe.
class TQXCSVFileStream : public TQXTextFileStream
{
public:
    TQXCSVFileStream();

    // A Windows-1252 character other than a double quote or a line end
    // (std::invalid_argument otherwise). In a UTF-8 file only an ASCII
    // separator splits fields.
    QChar Separator() const { return m_separator; }
    void SetSeparator(QChar value);

    // Header columns: lower case, trimmed, unquoted.
    const QStringList &FieldNames() const { return m_fieldNames; }
    const QString &HeaderText() const { return m_headerText; }
    const QString &HeaderComment() const { return m_headerComment; }
    // The current record's lines joined with CR LF, trailing blanks removed.
    QString RecordText() const;
    // false before the first data record and after the stream was cleared.
    bool HasValues() const { return m_hasValues; }
    // The current record's values as read (one per field name); empty
    // without values.
    QStringList Values() const;

    // Raised after the header line was read.
    std::function<void(TQXCSVFileStream *Sender)> OnHeader;

    // The header column for a name a caller asks for.
    virtual QString NormalizeFieldName(const QString &Name) const;
    // The text a caller gets for field Index.
    virtual QString TranslateValue(const QString &Text, int Index) const;

    // Field Index of the current record after TranslateValue; "" for an index
    // outside the header. ETextFileError when no record was read yet.
    QString GetFieldText(int Index) const;
    // Index of the header column for a caller's name (NormalizeFieldName,
    // compared without regard to case); -1 when there is none.
    int FieldIndex(const QString &Name) const;

    void First() override;
    bool CompareField(int Index, const QVariant &Value, TLocateOptions Options) override;
    bool IsRecordComplete() override;
    void ProcessRecord() override;
    void RefreshRecord() override;

protected:
    void contentChanged(bool cleared) override;
    qsizetype scanLine(qsizetype from) override;
    void dropped(qsizetype count) override;

private:
    enum ByteKind : unsigned char { kPlain, kQuote, kSeparator, kLineEnd, kNul };

    void buildKindTable();
    void readHeader(const QString &recordText);
    void parseFields();
    QByteArrayView recordBytes() const;
    QString fieldText(int index) const;
    void resolvePending(bool nextIsSeparator);

    QChar m_separator = u';';
    char m_separatorByte = ';';
    unsigned char m_kind[256];

    QStringList m_fieldNames;
    QString m_headerText;
    QString m_headerComment;

    // The current record's text: a slice of the loaded data, or a copy when
    // the record spans lines or holds byte 0.
    bool m_textIsCopy = false;
    qsizetype m_textOffset = 0;
    qsizetype m_textLength = 0;
    QByteArray m_textCopy;
    std::vector<std::pair<qsizetype, qsizetype>> m_fields; // offset, length in the text
    bool m_hasValues = false;

    // State of the completeness test, carried from line to line of a record.
    bool m_quoteCountOdd = false;
    bool m_atFieldStart = false;
    bool m_inQuotes = false;
    bool m_recordHasQuote = false;
    bool m_recordHasNul = false;
    // A quote whose decision waits for the next significant character.
    bool m_pending = false;
    bool m_pendingQuoteCountEven = false;
};
