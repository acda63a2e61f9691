/*
 * Checks the streams below the import: moving through records of fixed size, splitting a list into
 * fields, writing a line for a spreadsheet, and the messages for bad input. The layouts in
 * listCases() and the faulty lists in badCases() are each used twice, once loaded whole and once
 * streamed from a file in small pieces, so a new entry is tested both ways. readAll() walks a
 * stream and collects what the comparisons need. Faults in a list's content show while moving
 * through the records, not while loading, so those loops stand inside the try blocks.
 */
#include "platform/CodePage.h"
#include "textfiles/UnitQXStreams.h"

#include "FileBytes.h"
#include "QStringPrinter.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <span>

#include <gtest/gtest.h>

namespace {

// Fixed-size stream that remembers the bytes of the record last parsed.
class RecordingStream : public TQXFileStream
{
public:
    QByteArray parsed;
    // The view does not own its bytes, so they are copied to outlive the call.
    void ParseRecord(QByteArrayView buffer) override { parsed = buffer.toByteArray(); }
};

struct Records
{
    QStringList names;
    QString comment;
    QList<QStringList> values;
};

Records readAll(TQXCSVFileStream &stream)
{
    Records r;
    // Errors of the stream pass through to the caller. Each record is read field by field and also
    // as a whole, and both ways must agree.
    for (stream.First(); !stream.Eof(); stream.Next()) {
        QStringList row;
        for (int i = 0; i < stream.FieldNames().size(); ++i)
            row.append(stream.GetFieldText(i));
        EXPECT_EQ(row, stream.Values());
        r.values.append(row);
    }
    // Taken after the walk, because First() has read the header even when no record follows it.
    r.names = stream.FieldNames();
    r.comment = stream.HeaderComment();
    return r;
}

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace

// Ten bytes in records of four give records 0, 1 and 2 at positions 0, 4 and 8, the last holding
// only "89". Moving on from it sets the position to 10 but leaves RecNo at 2, and that is why
// Prior() then lands on record 1 at position 4.
TEST(FixedSizeStream, NavigatesTenBytesInRecordsOfFour)
{
    RecordingStream stream;
    stream.LoadFromData("0123456789");
    stream.SetRecordSize(4);

    stream.Last();
    EXPECT_EQ(stream.Position(), 8);
    EXPECT_EQ(stream.RecNo(), 2);
    EXPECT_EQ(stream.parsed, "89"); // a short last record is no end of file
    EXPECT_FALSE(stream.Eof());

    stream.Next();
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(stream.RecNo(), 2);

    stream.Prior(); // back to the record before the current one, not 4 bytes before the end
    EXPECT_FALSE(stream.Eof());
    EXPECT_EQ(stream.RecNo(), 1);
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(stream.parsed, "4567");

    stream.First();
    EXPECT_TRUE(stream.Bof());
    EXPECT_EQ(stream.parsed, "0123");
    stream.Prior(); // stays on the first record
    EXPECT_EQ(stream.Position(), 0);

    stream.SetRecNo(1);
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_TRUE(stream.CompareField(3, 1, 0));
    EXPECT_FALSE(stream.CompareField(3, 2, 0));
    EXPECT_FALSE(stream.CompareField(0, 1, 0));

    stream.SetRecNo(std::numeric_limits<qint64>::max()); // far beyond: end of file, no overflow
    EXPECT_TRUE(stream.Eof());

    stream.SetSize(0);
    // End of file is a state set by moving, not worked out from the size: after SetSize(0) it is
    // false until Last() finds no record.
    EXPECT_FALSE(stream.Eof());
    stream.Last();
    EXPECT_TRUE(stream.Eof());
}

TEST(FixedSizeStream, HeaderBytesComeBeforeTheFirstRecord)
{
    RecordingStream stream;
    stream.LoadFromData("HHabcdef");
    // Of the eight bytes two belong to the header; the other six make two records, "abc" as number
    // 0 and "def" as number 1.
    stream.SetHeaderSize(2);
    stream.SetRecordSize(3);
    stream.First();
    EXPECT_EQ(stream.parsed, "abc");
    stream.Last();
    EXPECT_EQ(stream.parsed, "def");
    EXPECT_EQ(stream.RecNo(), 1);
    EXPECT_THROW(stream.SetRecordSize(0), std::invalid_argument);
}

namespace {

// One list and what reading it must give. Names are expected in lower case, whatever the header
// has.
struct ListCase
{
    const char *name;
    QChar separator;
    QByteArray data;
    QStringList names;
    // The text in braces at the end of the header line; empty when there is none.
    QString comment;
    // One entry per record, with as many values as there are names: surplus fields are dropped and
    // missing ones are empty strings.
    QList<QStringList> values;
};

// The cases of a list's layout, each with what a reader must find in it.
std::span<const ListCase> listCases()
{
    // Static because the returned span only points at the table. The list with byte 0 needs its
    // length, 16, since the literal would otherwise end at that byte. In the lists with "x"";y the
    // doubled quote stands for one quote and leaves the field open, so the separator and the line
    // break after it still belong to the value. A single apostrophe is removed only inside double
    // quotes and before a formula character.
    static const ListCase cases[] = {
        {"header comment",
         u';',
         "Name;Ort{Kommentar}\r\na;b\r\n",
         {"name", "ort"},
         "Kommentar",
         {{"a", "b"}}},
        {"quoted separator and line break",
         u';',
         "a;b;c\r\n1;\"x;y\r\nz\";3\r\n",
         {"a", "b", "c"},
         "",
         {{"1", "x;y\r\nz", "3"}}},
        {"doubled quotes", u';', "a;b\r\n1;\"say \"\"hi\"\"\"\r\n", {"a", "b"}, "", {{"1", "say \"hi\""}}},
        {"blanks outside the quotes are no part of the value",
         u';',
         "a;b;c\r\n \"x;y\";\"z\" ;  \"say \"\"hi\"\"\"  \r\n",
         {"a", "b", "c"},
         "",
         {{"x;y", "z", "say \"hi\""}}},
        {"blanks around an unquoted value stay", u';', "a;b\r\n x ;y\r\n", {"a", "b"}, "", {{" x ", "y"}}},
        {"the apostrophe before a formula character goes",
         u';',
         "a;b;c;d;e\r\n\"'=1+2\";\"''-x\";\"'@x\";\"'\tx\";\"'+1\"\r\n",
         {"a", "b", "c", "d", "e"},
         "",
         {{"=1+2", "'-x", "@x", "\tx", "+1"}}},
        {"other apostrophes stay",
         u';',
         "a;b;c;d\r\n'=1;\"'x\";\"'\";\"''\"\r\n",
         {"a", "b", "c", "d"},
         "",
         {{"'=1", "'x", "'", "''"}}},
        {"single quotes are removed", u';', "a;b\r\n'x';y\r\n", {"a", "b"}, "", {{"x", "y"}}},
        {"more fields than the header", u';', "a;b\r\n1;2;3;4\r\n", {"a", "b"}, "", {{"1", "2"}}},
        {"fewer fields than the header", u';', "a;b;c\r\n1\r\n", {"a", "b", "c"}, "", {{"1", "", ""}}},
        {"last line without line feed", u';', "a;b\r\n1;2\r\n3;4", {"a", "b"}, "", {{"1", "2"}, {"3", "4"}}},
        {"byte 0 is a blank, form feed ends a line",
         u';',
         QByteArray("a;b\r\nx\0y;z\fp;q\r\n", 16),
         {"a", "b"},
         "",
         {{"x y", "z"}, {"p", "q"}}},
        {"quoted header names, separator at the end",
         u';',
         "\"Name\"; 'Ort' ;\r\n1;2\r\n",
         {"name", "ort"},
         "",
         {{"1", "2"}}},
        {"CR only", u';', "a;b\rc;d\r", {"a", "b"}, "", {{"c", "d"}}},
        {"mixed line ends",
         u';',
         "a;b\r\n1;2\n3;4\r5;6\r\n",
         {"a", "b"},
         "",
         {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
        {"DOS end of file", u';', "a;b\r\n1;2\r\n\x1a", {"a", "b"}, "", {{"1", "2"}}},
        {"Windows-1252", u';', "a;b\r\n\xe4;\x80\r\n", {"a", "b"}, "", {{text("ä"), text("€")}}},
        {"UTF-8 with byte-order mark",
         u';',
         "\xEF\xBB\xBF\xC3\x84;b\r\n\xC3\xA4;\xE2\x82\xAC\r\n",
         {text("ä"), "b"},
         "",
         {{text("ä"), text("€")}}},
        {"comma", u',', "a,b\r\n1;2,3\r\n", {"a", "b"}, "", {{"1;2", "3"}}},
        {"tab", u'\t', "a\tb\r\n1\t\t\r\n", {"a", "b"}, "", {{"1", ""}}},
        {"empty line is an empty record", u';', "a;b\r\n\r\n1;2\r\n", {"a", "b"}, "", {{"", ""}, {"1", "2"}}},
        {"trailing blanks of a record", u';', "a;b\r\n1;2   \r\n", {"a", "b"}, "", {{"1", "2"}}},
        {"a quote inside an unquoted field", u';', "a;b\r\nx\"y;z\r\n", {"a", "b"}, "", {{"x\"y", "z"}}},
        {"quoted field over three lines",
         u';',
         "a;b\r\n1;\"x\r\n\r\ny\"\r\n2;3\r\n",
         {"a", "b"},
         "",
         {{"1", "x\r\n\r\ny"}, {"2", "3"}}},
        {"quoted first field", u';', "a;b\r\n\"x\"\";y\r\nz\";1\r\n", {"a", "b"}, "", {{"x\";y\r\nz", "1"}}},
        {"doubled quotes inside a quoted field",
         u';',
         "a;b\r\n1;\"x\"\";y\r\nz\";2\r\n",
         {"a", "b"},
         "",
         {{"1", "x\";y\r\nz"}}},
        {"header only", u';', "a;b\r\n", {"a", "b"}, "", {}},
    };
    return cases;
}

TEST(CSVStream, ReadsTheCasesOfAList)
{
    for (const ListCase &c : listCases()) {
        // A new stream for each case, so that no header or position is carried over from the one
        // before.
        TQXCSVFileStream stream;
        stream.SetSeparator(c.separator);
        stream.LoadFromData(c.data);
        const Records r = readAll(stream);
        EXPECT_EQ(r.names, c.names) << c.name;
        EXPECT_EQ(r.comment, c.comment) << c.name;
        EXPECT_EQ(r.values, c.values) << c.name;
    }
}

struct BadCase
{
    const char *name;
    QByteArray data;
    // As given for bytes loaded from memory; for a file, the message starts with the file's path
    // in addition.
    QString message;
};

// Lists a reader must refuse, with the message (without the file's name).
std::span<const BadCase> badCases()
{
    const QByteArray longLine = QByteArray(8 << 20, 'x');
    QByteArray runaway = "a;b\r\n1;\"x\r\n";
    while (runaway.size() <= textfiles::kMaxRecordSize)
        runaway += "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n";
    QByteArray manyColumns;
    // 20000 columns of two bytes are 40000 bytes, far below the line limit, so the limit of 10000
    // columns is what is met. The list of 1048576 semicolons is the opposite: it is refused for
    // its length before its columns matter.
    for (int i = 0; i < 20000; ++i)
        manyColumns += "c;";
    static const BadCase cases[] = {
        {"quote never closed", "a;b\r\n1;2\r\n3;\"open\r\n4;5\r\n",
         "Zeile 3: Ein Anführungszeichen wird bis zum Dateiende nicht geschlossen."},
        {"line of 8 MiB", "a;b\r\n" + longLine + "\r\n", "Zeile 2: Die Zeile ist länger als 1048576 Bytes."},
        {"quote running on past the limit", runaway,
         "Zeile 2: Der Datensatz ist länger als 1048576 Bytes; "
         "vermutlich wird ein Anführungszeichen nicht geschlossen."},
        {"a million columns", QByteArray(1 << 20, ';') + "\r\n",
         "Zeile 1: Die Zeile ist länger als 1048576 Bytes."},
        {"20000 columns", manyColumns + "\r\n", "Zeile 1: Die Kopfzeile hat mehr als 10000 Spalten."},
    };
    return cases;
}

} // namespace

// What the journal and the batch report write: a spreadsheet shows every
// field as text, and the list reader gives back what was written.
TEST(CSVStream, ALineWrittenForASpreadsheetReadsBackFieldForField)
{
    // A value that starts with a formula character is written in quotes with an apostrophe in
    // front, and the reader takes one apostrophe off again. '=1 therefore gets a second one and
    // comes back as '=1. Numbers such as -5 and -2,5 stay bare. 'x' is quoted because the reader
    // strips single quotes from a bare field. Single line breaks are written as CR LF and so do
    // not come back as they were, and a character outside the BMP becomes one question mark, not
    // two.
    struct Case
    {
        const char *name;
        QString value;
        QByteArray written; // the field in the file
        QString read;       // the value read back
    } cases[] = {
        {"plain", "Wien", "Wien", "Wien"},
        {"umlaut", text("Kärnten"), "K\xe4rnten", text("Kärnten")},
        {"a formula", "=SUMME(A1:A9)", "\"'=SUMME(A1:A9)\"", "=SUMME(A1:A9)"},
        {"plus", "+43 1 234", "\"'+43 1 234\"", "+43 1 234"},
        {"minus", "-x", "\"'-x\"", "-x"},
        {"at", "@SUM(1)", "\"'@SUM(1)\"", "@SUM(1)"},
        {"tab", "\t=1", "\"'\t=1\"", "\t=1"},
        {"carriage return", "\r=1", "\"'\r\n=1\"", "\r\n=1"},
        {"a formula with a separator and quotes", "=A1&\";\"", "\"'=A1&\"\";\"\"\"", "=A1&\";\""},
        {"a negative number stays a number", "-5", "-5", "-5"},
        {"a decimal number", "-2,5", "-2,5", "-2,5"},
        {"an apostrophe before a formula", "'=1", "\"''=1\"", "'=1"},
        {"two of them", "''+1", "\"'''+1\"", "''+1"},
        {"an apostrophe alone", "'", "'", "'"},
        {"single quotes around the value", "'x'", "\"'x'\"", "'x'"},
        {"a separator", "x;y", "\"x;y\"", "x;y"},
        {"quotes", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"a leading blank", " x", "\" x\"", " x"},
        {"a trailing blank", "x ", "\"x \"", "x "},
        {"a quoted value", "\"x\"", "\"\"\"x\"\"\"", "\"x\""},
        {"line breaks become CR LF", "a\nb\rc\r\nd", "\"a\r\nb\r\nc\r\nd\"", "a\r\nb\r\nc\r\nd"},
        {"outside the BMP", text("a\U0001F600b"), "a?b", "a?b"},
        {"empty", "", "", ""},
    };
    for (const Case &c : cases) {
        // The value stands between two known fields, so a wrongly placed quote or separator shows
        // in the neighbours as well.
        const QByteArray line =
            CodePage::toAnsi(csvLine({QStringLiteral("1"), c.value, QStringLiteral("2")}));
        EXPECT_EQ(line, "1;" + c.written + ";2\r\n") << c.name;
        TQXCSVFileStream stream;
        // The header needs three columns, because fields beyond its count are dropped.
        stream.LoadFromData("a;b;c\r\n" + line);
        const Records r = readAll(stream);
        EXPECT_EQ(r.values, QList<QStringList>({{"1", c.read, "2"}})) << c.name;
    }
}

TEST(CSVStream, BadInputGivesAMessageNamingTheLine)
{
    for (const BadCase &c : badCases()) {
        TQXCSVFileStream stream;
        stream.LoadFromData(c.data);
        try {
            // A bad header fails in First(), a bad record only when the walk reaches it, so the
            // whole list is read.
            for (stream.First(); !stream.Eof(); stream.Next())
                ;
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ETextFileError &e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

TEST(CSVStream, ADataLineWithVeryManyFieldsKeepsTheHeadersCount)
{
    TQXCSVFileStream stream;
    // The limit of 10000 columns holds for the header only. This line has about 500000 fields yet
    // stays below the line limit; the first two are kept.
    stream.LoadFromData("a;b\r\n1;2" + QByteArray(500000, ';') + "\r\n");
    stream.First();
    EXPECT_EQ(stream.Values(), QStringList({"1", "2"}));
}

TEST(CSVStream, NavigatesRecordsAndKeepsTheLastAtTheEnd)
{
    TQXCSVFileStream stream;
    stream.LoadFromData("n\r\na\r\n\"b\r\nb\"\r\nc\r\n");
    EXPECT_THROW(stream.GetFieldText(0), ETextFileError); // nothing read yet
    stream.First();
    // Records count from 1 here, whereas the fixed-size stream counts from 0.
    EXPECT_EQ(stream.RecNo(), 1);
    EXPECT_EQ(stream.LineNumber(), 2);

    stream.Next();
    EXPECT_EQ(stream.GetFieldText(0), "b\r\nb");
    EXPECT_EQ(stream.LineNumber(), 3);
    EXPECT_EQ(stream.Lines(), QStringList({"\"b", "b\""}));

    stream.Last();
    // Unlike in the fixed-size stream, Last() sets end of file here, while the last record stays
    // readable.
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.RecNo(), 3);
    EXPECT_EQ(stream.GetFieldText(0), "c");
    EXPECT_EQ(stream.LineNumber(), 5);

    // Goes to the record before the one still current, hence to 2 and not back to 3.
    stream.Prior();
    EXPECT_FALSE(stream.Eof());
    EXPECT_EQ(stream.RecNo(), 2);
    EXPECT_EQ(stream.GetFieldText(0), "b\r\nb");

    stream.SetRecNo(1);
    EXPECT_EQ(stream.GetFieldText(0), "a");
    // An index outside the columns gives an empty string, so the -1 for an unknown name can be
    // passed on without a check. Only reading before the first record throws.
    EXPECT_EQ(stream.GetFieldText(-1), "");
    EXPECT_EQ(stream.GetFieldText(1), "");

    // Emptying the stream also drops the header and the current values and clears the end-of-file
    // state.
    stream.SetSize(0);
    EXPECT_TRUE(stream.FieldNames().isEmpty());
    EXPECT_FALSE(stream.HasValues());
    EXPECT_FALSE(stream.Eof());
}

TEST(CSVStream, KeepsAQuotedFieldTogetherOverLines)
{
    TQXCSVFileStream stream;
    stream.LoadFromData("a;b;c\r\n1;\"x\r\n;y\";2\r\n3;4;5\r\n");
    stream.First();
    // Lines() and RecordText() give the record as it stands in the file, with its quotes; only
    // Values() takes them off. The line break inside the field is kept as CR LF, the one that ends
    // the record is not included.
    EXPECT_EQ(stream.Lines(), QStringList({"1;\"x", ";y\";2"}));
    EXPECT_EQ(stream.RecordText(), "1;\"x\r\n;y\";2");
    EXPECT_EQ(stream.Values(), QStringList({"1", "x\r\n;y", "2"}));
    stream.Next();
    EXPECT_EQ(stream.LineNumber(), 4);
    EXPECT_EQ(stream.Values(), QStringList({"3", "4", "5"}));
}

TEST(CSVStream, ComparesAFieldForALocate)
{
    TQXCSVFileStream stream;
    stream.LoadFromData("a\r\nWien Mitte\r\n");
    stream.First();
    const struct
    {
        // Without options the whole value must match exactly. loPartialKey accepts a beginning of
        // the field, as Wien in Wien Mitte, and the two options can be combined.
        QString value;
        TLocateOptions options;
        bool expected;
    } cases[] = {
        {"Wien Mitte", 0, true},
        {"wien mitte", 0, false},
        {"wien mitte", loCaseInsensitive, true},
        {"Wien", 0, false},
        {"Wien", loPartialKey, true},
        {"wien", loPartialKey, false},
        {"wIEN", loPartialKey | loCaseInsensitive, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stream.CompareField(0, c.value, c.options), c.expected) << c.value.toStdString();
}

TEST(CSVStream, SeparatorMustBeUsable)
{
    TQXCSVFileStream stream;
    // ł has no byte in Windows-1252, whereas § below has one, 0xA7. The quote and the line ends
    // already have a meaning of their own in a list.
    for (QChar bad : {QChar(u'"'), QChar(u'\n'), QChar(u'\r'), QChar(0x0142) /* ł */})
        EXPECT_THROW(stream.SetSeparator(bad), std::invalid_argument);
    stream.SetSeparator(QChar(0xA7)); // §
    // Split after each \xa7, because the b and the 2 that follow would be read as further hex
    // digits.
    stream.LoadFromData("a\xa7"
                        "b\r\n1\xa7"
                        "2\r\n");
    stream.First();
    EXPECT_EQ(stream.Values(), QStringList({"1", "2"}));
}

TEST(CSVStream, ReadingAFileLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("liste.csv");
    // The open quote makes the reading fail, so the file is checked for being unchanged after an
    // error.
    const QByteArray bytes = "a;b\r\n1;\"open\r\n";
    ASSERT_TRUE(writeFileBytes(path, bytes));
    const QDateTime modified = QFileInfo(path).lastModified();

    TQXCSVFileStream stream;
    stream.LoadFromFile(path);
    // First() is called twice on purpose: a failed read must not leave the stream in a state that
    // hides the error the next time.
    EXPECT_THROW(stream.First(), ETextFileError);
    try {
        stream.First();
    } catch (const ETextFileError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Datei \"%1\", Zeile 2: Ein Anführungszeichen wird bis zum "
                                              "Dateiende nicht geschlossen.")
                                   .arg(path));
    }
    EXPECT_EQ(readFileBytes(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);

    // A missing file and a folder. The system's own text ends the message and differs between the
    // two, so only the beginning is compared.
    for (const QString &unreadable : {dir.filePath("fehlt.csv"), dir.path()}) {
        try {
            stream.LoadFromFile(unreadable);
            ADD_FAILURE() << unreadable.toStdString();
        } catch (const ETextFileError &e) {
            EXPECT_TRUE(e.Message().startsWith(
                QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: ").arg(unreadable)))
                << e.Message().toStdString();
        }
    }
}

// A streamed file reads exactly as the same bytes loaded whole, wherever the
// pieces end: inside a line, between CR and LF, inside a quoted field or a
// byte-order mark.
TEST(CSVStream, AStreamedFileReadsAsTheSameBytesLoaded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("liste.csv");
    // Pieces of one byte put a boundary at each possible place, among them between the bytes of
    // the mark and between CR and LF. Two and five shift the boundaries, and the last is the
    // default size in real use.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), textfiles::kPieceSize}) {
        for (const ListCase &c : listCases()) {
            ASSERT_TRUE(writeFileBytes(path, c.data));
            TQXCSVFileStream stream;
            stream.SetSeparator(c.separator);
            stream.StreamFromFile(path, piece);
            const Records r = readAll(stream);
            EXPECT_EQ(r.names, c.names) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.values, c.values) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.comment, c.comment) << c.name << ", pieces of " << piece;
        }
        for (const BadCase &c : badCases()) {
            ASSERT_TRUE(writeFileBytes(path, c.data));
            TQXCSVFileStream stream;
            stream.StreamFromFile(path, piece);
            try {
                for (stream.First(); !stream.Eof(); stream.Next())
                    ;
                ADD_FAILURE() << c.name << ", pieces of " << piece << ": no error";
            } catch (const ETextFileError &e) {
                // The same message as for loaded bytes, with the file's path in front.
                EXPECT_EQ(e.Message(), QStringLiteral("Datei \"%1\", ").arg(path) + c.message)
                    << c.name << ", pieces of " << piece;
            }
        }
    }
}

TEST(CSVStream, AStreamedFileHoldsAPieceAndTheRecordsInUse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("liste.csv");
    // 8 MiB of short rows, with a quoted field over three lines in the middle.
    QByteArray data = "nr;text\r\n";
    const int rows = 200000;
    // Record i starts in line i + 1 because of the header. The record in the middle covers three
    // lines, so those after it start two lines later, in i + 3.
    for (int i = 1; i <= rows; ++i)
        data += QByteArray::number(i)
                + (i == rows / 2 ? ";\"a\r\nb\r\nc\"\r\n" : ";abcdefghijklmnopqrstuvwxyz\r\n");
    ASSERT_TRUE(writeFileBytes(path, data));

    TQXCSVFileStream stream;
    stream.StreamFromFile(path);
    qint64 held = 0;
    int count = 0;
    for (stream.First(); !stream.Eof(); stream.Next()) {
        ++count;
        // For a streamed file Size() is what is held in memory, not the length of the file; the
        // largest value seen is compared after the walk.
        held = std::max(held, stream.Size());
        // ASSERT stops at the first wrong record instead of reporting up to 200000 of them.
        ASSERT_EQ(stream.GetFieldText(0), QString::number(count));
        if (count == rows / 2) {
            EXPECT_EQ(stream.GetFieldText(1), "a\r\nb\r\nc");
            // RecordStart() counts from the start of the file, although earlier pieces have been
            // dropped by then. The nine bytes compared are 100000;"a.
            EXPECT_EQ(data.mid(stream.RecordStart(), 9), QByteArray::number(count) + ";\"a");
        }
    }
    EXPECT_EQ(count, rows);
    EXPECT_LE(held, 2 * textfiles::kPieceSize);
    // The last record stays current at the end; going back reads the file anew.
    EXPECT_EQ(stream.GetFieldText(0), QString::number(rows));
    EXPECT_EQ(stream.LineNumber(), rows + 3);
    // From the last record back to 199999, which needs data that is no longer held.
    stream.Prior();
    EXPECT_EQ(stream.GetFieldText(0), QString::number(rows - 1));
    stream.SetRecNo(rows / 2);
    EXPECT_EQ(stream.GetFieldText(1), "a\r\nb\r\nc");
    EXPECT_EQ(stream.LineNumber(), rows / 2 + 1);
    stream.Next();
    EXPECT_EQ(stream.LineNumber(), rows / 2 + 4);
}
