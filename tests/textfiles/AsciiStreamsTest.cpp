/*
 * Checks how an import configuration changes what is read from a list: columns get new names,
 * values are translated by the rules of their column, text is converted from the DOS code page and
 * capitals are lowered. Where a whole list is needed, Configured writes the configuration to a
 * temporary file and loads it from the header event. The tables of cases call TranslateValue and
 * ProperCase directly, without any list. Faulty configurations are loaded by hand, so that the
 * state left behind can be examined.
 */
#include "textfiles/UnitAsciiStreams.h"

#include "FileBytes.h"
#include "QStringPrinter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// A stream over `list` whose configuration is `config`, header read.
struct Configured
{
    // Declared before configPath, whose initialiser uses it: members are initialised in the order
    // of their declaration.
    QTemporaryDir dir;
    TQXAsciiFileStream stream;
    QString configPath = dir.filePath("import.cfg");

    Configured(const QByteArray &list, const QByteArray &config)
    {
        EXPECT_TRUE(writeFileBytes(configPath, config));
        // Set before the list is loaded, so that it is in place whenever the header is read. The
        // handler keeps this, so the object must stay where it was built.
        stream.OnHeader = [this](TQXCSVFileStream *) { stream.LoadConfig(configPath); };
        stream.LoadFromData(list);
        stream.First();
    }

    QString field(const QString &name) { return stream.GetFieldText(stream.FieldIndex(name)); }
};

} // namespace

// The rows take each rule through its cases. "1" becomes Herr, while "2" and the empty value fall
// to ELSE and become Frau. Format=1,L cuts "Wien Mitte" at the blank, and Format=3,4 takes four
// characters from the third, CDEF, or nothing when the value is only "12". The literal with 0x9A
// is split before DENSCHEID because D and E would otherwise count as further hex digits.
TEST(AsciiStream, TheConfigurationExampleMapsTranslatesAndConverts)
{
    // MÜLLER-LÜDENSCHEID in the DOS code page (Ü = 0x9A).
    Configured c("anrede;name;ort;plz\r\n"
                 "1;M\x9aLLER-L\x9a"
                 "DENSCHEID;Wien Mitte;ABCDEFGH\r\n"
                 "2;x;Graz;12\r\n"
                 ";y;;\r\n",
                 "Ansi;\r\n"
                 "anrede=SALUTATION\r\n"
                 "1=Herr\r\n"
                 "ELSE = Frau ;\r\n"
                 "  name = NAME\r\n"
                 "\tKleinbuchstaben;\r\n"
                 "\r\n"
                 "ort=ORT\r\nFormat=1,L;\r\n"
                 "plz=PLZ\r\nFormat=3,4;\r\n"
                 "fehlt=NIRGENDS\r\n1=eins;\r\n");
    auto &s = c.stream;
    EXPECT_TRUE(s.AnsiFlag);
    // Kleinbuchstaben stands below name=NAME here and so is a rule of that column; the flag is set
    // only when it comes before the first assignment.
    EXPECT_FALSE(s.ProperCaseFlag);
    // The map holds target=source, the reverse of the configuration's source=target.
    EXPECT_EQ(s.NameMap,
              QStringList({"SALUTATION=anrede", "NAME=name", "ORT=ort", "PLZ=plz", "NIRGENDS=fehlt"}));
    // One entry for each column of the list, not for each assignment: fehlt has no column, so its
    // rule has no place.
    ASSERT_EQ(s.Rules.size(), 4u);
    EXPECT_EQ(s.Rules[0].size(), 2u);

    EXPECT_EQ(c.field("SALUTATION"), "Herr");
    EXPECT_EQ(c.field("NAME"), text("Müller-Lüdenscheid"));
    EXPECT_EQ(c.field("ORT"), "Wien");
    EXPECT_EQ(c.field("PLZ"), "CDEF");
    s.Next();
    EXPECT_EQ(c.field("SALUTATION"), "Frau");
    EXPECT_EQ(c.field("ORT"), "Graz");
    EXPECT_EQ(c.field("PLZ"), "");
    s.Next();
    EXPECT_EQ(c.field("SALUTATION"), "Frau"); // an empty value too

    EXPECT_EQ(s.NormalizeFieldName("salutation"), "anrede");
    EXPECT_EQ(s.NormalizeFieldName("NIRGENDS"), "fehlt"); // mapped, but the list has no such column
    EXPECT_EQ(s.FieldIndex("NIRGENDS"), -1);
    EXPECT_EQ(s.NormalizeFieldName("anrede"), ""); // not a target of the map
    EXPECT_EQ(s.FieldIndex("anrede"), -1);
}

// Rules run in order, each on the result of the one before: ELSE turns "x" into Frau, and the next
// rule turns Frau into "F.". A value that was found is not touched by a later ELSE. A Format
// without a comma is passed over, but "a,3" ends the translation, so the ELSE after it does not
// act.
TEST(AsciiStream, TranslatesValuesByTheRulesOfTheColumn)
{
    using Rules = std::vector<TAsciiRule>;
    const struct
    {
        const char *name;
        Rules rules;
        QString value;
        QString expected;
    } cases[] = {
        {"value found", {{"1", "Herr"}, {"ELSE", "Frau"}}, "1", "Herr"},
        {"ELSE", {{"1", "Herr"}, {"ELSE", "Frau"}}, "2", "Frau"},
        {"ELSE of an empty value", {{"1", "Herr"}, {"ELSE", "Frau"}}, "", "Frau"},
        {"keys ignore case", {{"wien", "W"}}, "WIEN", "W"},
        {"a rule after ELSE acts on its result", {{"ELSE", "frau"}, {"Kleinbuchstaben", ""}}, "x", "frau"},
        {"ELSE then a value rule", {{"ELSE", "Frau"}, {"Frau", "F."}}, "x", "F."},
        {"Format start,length", {{"Format", "3,4"}}, "ABCDEFGH", "CDEF"},
        {"Format beyond the end", {{"Format", "7,4"}}, "ABCDEFGH", "GH"},
        {"Format from 0", {{"Format", "0,2"}}, "ABCDEFGH", "AB"},
        {"Format up to the first blank", {{"Format", "1,L"}}, "Wien Mitte", "Wien"},
        {"Format up to the first blank, none", {{"Format", "2,l"}}, "Wien", "ien"},
        {"Format without a comma goes on", {{"Format", "3"}, {"ELSE", "z"}}, "ABC", "z"},
        {"other Format ends unchanged", {{"Format", "a,3"}, {"ELSE", "z"}}, "ABC", "ABC"},
        {"Kleinbuchstaben", {{"Kleinbuchstaben", ""}}, text("ST.PÖLTEN/NÖ"), text("St.Pölten/Nö")},
        {"rule without key matches the empty value", {{"", "leer"}}, "", "leer"},
        {"unknown column rules", {}, "x", "x"},
    };
    for (const auto &c : cases) {
        TQXAsciiFileStream stream;
        // Rules has one entry, for column 0, so column 1 also tests an index past its end.
        stream.Rules = {c.rules};
        EXPECT_EQ(stream.TranslateValue(c.value, 0), c.expected) << c.name;
        EXPECT_EQ(stream.TranslateValue(c.value, 1), c.value) << c.name; // a column without rules
    }

    TQXAsciiFileStream stream;
    // "3x" begins with a digit and is therefore an error, unlike "a,3", which leaves the value
    // unchanged.
    stream.Rules = {{{"Format", "3x,4"}}};
    try {
        stream.TranslateValue("ABCDEFGH", 0);
        ADD_FAILURE() << "no error";
    } catch (const ETextFileError &e) {
        EXPECT_EQ(e.Message(), "'3x' ist kein gültiger Integerwert");
    }
}

// Blank, hyphen, full stop, slash and semicolon begin a new word, the apostrophe does not: O'NEIL
// becomes O'neil.
TEST(AsciiStream, ProperCaseLowersAllButTheFirstLetterOfEachWord)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases
        [] =
            {
                {"MÜLLER-LÜDENSCHEID", "Müller-Lüdenscheid"},
                {"hans PETER", "hans Peter"}, // a word beginning small keeps it
                {"ST.PÖLTEN/NÖ;WIEN", "St.Pölten/Nö;Wien"},
                {"O'NEIL  STRASSE", "O'neil  Strasse"},
                {"", ""},
            };
    for (const auto &c : cases)
        EXPECT_EQ(ProperCase(text(c.in)), text(c.out)) << c.in;
}

TEST(AsciiStream, KleinbuchstabenAndAMissingAssignment)
{
    {
        // Before the first assignment Kleinbuchstaben holds for the whole list, so the unmapped
        // column ort, read by its index, is lowered too.
        Configured c("name;ort\r\nMAIER;WIEN\r\n", "Kleinbuchstaben;\r\nname=N;");
        EXPECT_TRUE(c.stream.ProperCaseFlag);
        EXPECT_EQ(c.field("N"), "Maier");
        EXPECT_EQ(c.stream.GetFieldText(1), "Wien");
    }
    // Statements before the faulty one stay in effect, the rest is not read.
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.cfg");
    // The third line has no equals sign and stops the reading, so ort=O never reaches the map.
    ASSERT_TRUE(writeFileBytes(path, "Ansi;\r\nname=N;\r\nunsinn\r\n1=2;\r\nort=O;\r\n"));
    TQXAsciiFileStream stream;
    stream.LoadFromData("name;ort\r\na;b\r\n");
    stream.First();
    try {
        stream.LoadConfig(path);
        ADD_FAILURE() << "no error";
    } catch (const ETextFileError &e) {
        EXPECT_EQ(e.Message(), "Zuweisung fehlt in der Konfigurationsdatei !");
    }
    EXPECT_TRUE(stream.AnsiFlag);
    EXPECT_EQ(stream.NameMap, QStringList({"N=name"}));

    // A configuration that cannot be read changes nothing; an empty name neither.
    EXPECT_THROW(stream.LoadConfig(dir.filePath("fehlt.cfg")), ETextFileError);
    stream.LoadConfig(QString());
    EXPECT_TRUE(stream.AnsiFlag);
    EXPECT_EQ(stream.NameMap, QStringList({"N=name"}));
}

TEST(AsciiStream, AUtf8ListIsNotConvertedFromTheDosCodePage)
{
    // Ansi asks for conversion from the DOS code page, but the byte-order mark shows the list to
    // be UTF-8; converting the bytes C3 9C again would spoil the Ü. The flag itself stays set.
    Configured c("\xEF\xBB\xBFname\r\n\xC3\x9C"
                 "ber\r\n",
                 "Ansi;");
    EXPECT_TRUE(c.stream.AnsiFlag);
    EXPECT_EQ(c.stream.GetFieldText(0), text("Über"));
}
