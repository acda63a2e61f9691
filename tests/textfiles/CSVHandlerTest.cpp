/*
 * Checks TCSVHandler the way a caller uses it: set the file name, the configuration and the
 * events, call Open, then go through the records with Next until Eof and read fields by name. The
 * import stream inside does the reading, and the handler's separator is that stream's separator.
 * Events must be set before Open, because the configuration is chosen while the list is being
 * opened. The last test writes its own export and expects the same table back.
 */
#include "textfiles/CSVHandler.h"

#include "FileBytes.h"
#include "QStringPrinter.h"
#include "platform/CodePage.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// A cell as a spreadsheet program's CSV export writes it.
QString exportCell(const QString &cell)
{
    // Cells without a separator, quote or line break are written bare, so leading blanks as in "
    // eingerückt" reach the reader unquoted and must survive.
    if (!cell.contains(u';') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r'))
        return cell;
    QString quoted = cell;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled too. A cell of two quotes becomes six.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

TEST(CSVHandler, IsAComponentOfItsOwner)
{
    auto *owner = new QObject;
    auto *csv = new TCSVHandler(owner);
    csv->setObjectName("CSV");
    // QPointer turns null when its object is destroyed, which shows that deleting the owner
    // deletes the handler.
    QPointer<TCSVHandler> watch(csv);
    EXPECT_EQ(owner->findChild<TCSVHandler *>("CSV"), csv);
    EXPECT_EQ(csv->Trennzeichen(), u';');
    EXPECT_NE(csv->ImportStream(), csv->SecondStream());
    delete owner;
    EXPECT_TRUE(watch.isNull());
}

TEST(CSVHandler, TrennzeichenIsTheImportStreamsSeparator)
{
    TCSVHandler csv;
    csv.SetTrennzeichen(u',');
    EXPECT_EQ(csv.ImportStream()->Separator(), u',');
    // With the comma as separator a semicolon is plain data, so "b;c" is one field.
    csv.ImportStream()->LoadFromData("a,b;c\r\n1,2;3\r\n");
    csv.ImportStream()->First();
    EXPECT_EQ(csv.ImportStream()->FieldNames(), QStringList({"a", "b;c"}));
    EXPECT_EQ(csv.ImportStream()->Values(), QStringList({"1", "2;3"}));
    // The other direction: a change made on the stream shows in the handler.
    csv.ImportStream()->SetSeparator(u'\t');
    EXPECT_EQ(csv.Trennzeichen(), u'\t');
}

TEST(CSVHandler, TheEventChoosesTheConfigurationBeforeItIsLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFileBytes(dir.filePath("kunde.cfg"), "Quelle Nr = QUELLE;\r\nZiel=ZIEL;"));
    ASSERT_TRUE(writeFileBytes(dir.filePath("liste.csv"),
                               "Quelle Nr;Ziel;Bemerkung\r\nA1;B1;\"zwei\r\nZeilen\"\r\nA2;B2;x\r\n"));
    TCSVHandler csv;
    csv.SetFilename(dir.filePath("liste.csv"));
    QStringList seen;
    csv.OnLoadConfigFile = [&](TCSVHandler *sender) {
        // Records what the handler sees when it is called: the column names are known, but the
        // name map still has no entries.
        seen << sender->ImportStream()->FieldNames().join(u',')
             << QString::number(sender->ImportStream()->NameMap.size());
        sender->SetConfigFile(dir.filePath("kunde.cfg"));
    };
    // Gets the target name of the configuration, not the column's name in the list, and may change
    // the value in place: B1 becomes "B1!".
    csv.OnGetField = [](const QString &name, QString &value) {
        if (name == "ZIEL")
            value += "!";
    };
    csv.Open();
    EXPECT_EQ(seen,
              QStringList({"quelle nr,ziel,bemerkung", "0"})); // raised before the configuration was read
    EXPECT_TRUE(csv.HasField("QUELLE"));
    EXPECT_FALSE(csv.HasField("TUER"));
    QStringList rows;
    // TUER is neither mapped nor a column and reads as an empty string without an error, so each
    // expected row ends with the colon.
    for (; !csv.Eof(); csv.Next())
        rows << QStringLiteral("%1:%2:%3:%4")
                    .arg(csv.LineNumber())
                    .arg(csv.FieldByName("QUELLE"), csv.FieldByName("ZIEL"), csv.FieldByName("TUER"));
    EXPECT_EQ(rows, QStringList({"2:A1:B1!:", "4:A2:B2!:"}));

    // Without a configuration file, the previous one stays in effect.
    csv.OnLoadConfigFile = [](TCSVHandler *sender) { sender->SetConfigFile(QString()); };
    csv.ImportStream()->First();
    EXPECT_EQ(csv.FieldByName("quelle"), "A1");
}

TEST(CSVHandler, OpenNamesWhatIsWrongWithTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFileBytes(dir.filePath("leer.csv"), ""));
    // A byte-order mark alone counts as an empty file, whereas an empty first line followed by
    // data counts as a missing header.
    ASSERT_TRUE(writeFileBytes(dir.filePath("nur-bom.csv"), "\xEF\xBB\xBF"));
    ASSERT_TRUE(writeFileBytes(dir.filePath("ohne-kopf.csv"), "\r\nA1;B1\r\n"));
    ASSERT_TRUE(writeFileBytes(dir.filePath("gut.csv"), "a;b\r\n1;2\r\n"));
    ASSERT_TRUE(writeFileBytes(dir.filePath("falsch.cfg"), "a=A\r\nx=1;\r\nunsinn;"));
    const struct
    {
        QString file;
        QString config;
        QString message;
    } cases[] = {
        {"fehlt.csv", "", "Die Datei \"%1\" konnte nicht gelesen werden: No such file or directory"},
        {"leer.csv", "", "Die Datei \"%1\" ist leer."},
        {"nur-bom.csv", "", "Die Datei \"%1\" ist leer."},
        {"ohne-kopf.csv", "", "Die Datei \"%1\" hat keine Kopfzeile."},
        {"gut.csv", "falsch.cfg", "Zuweisung fehlt in der Konfigurationsdatei !"},
    };
    for (const auto &c : cases) {
        TCSVHandler csv;
        csv.SetFilename(dir.filePath(c.file));
        if (!c.config.isEmpty())
            csv.SetConfigFile(dir.filePath(c.config));
        try {
            // Setting the names of a missing or faulty file must not throw; the error comes from
            // Open, so only this call stands in the try block.
            csv.Open();
            ADD_FAILURE() << c.file.toStdString();
        } catch (const ETextFileError &e) {
            // Messages about the list carry %1 for its full path. The one about the configuration
            // has no placeholder, and arg() on it would only print a warning.
            EXPECT_EQ(e.Message(), c.message.contains(u'%') ? c.message.arg(dir.filePath(c.file)) : c.message)
                << c.file.toStdString();
        }
    }
}

// A list as a spreadsheet program exports it (semicolons, Windows-1252, CR LF,
// quoted cells holding separators, quotes and line breaks) reads back cell for cell.
TEST(CSVHandler, ReadsBackASpreadsheetExport)
{
    // The first row is the header. Line breaks inside cells are CR LF and each character exists in
    // Windows-1252, since anything else would not come back the same.
    const QList<QStringList> table = {
        {"Nummer", "Name", "Adresse", "Notiz"},
        {"0815", text("Müller-Lüdenscheid & Söhne"), text("Hauptstraße 1; Stiege 2"), text("Preis 12 €")},
        {"0816", text("Gasthaus \"Zur Post\""), "", text("erste Zeile\r\nzweite Zeile\r\n\r\nvierte")},
        {"0817", "", text("Ölweg 3/4/5"), text("a;\"b\";c")},
        {"", text("Ärger;\r\n\"zitiert\""), "x", ""},
        {"0819", text("€ „Anführung“ – Strich"), text("  eingerückt"), "zuletzt"},
        {"08;20\r\n\"x\"", "erste Spalte mit Trennzeichen", "", "\"\""},
    };
    QString exported;
    for (const QStringList &row : table) {
        QStringList cells;
        for (const QString &cell : row)
            cells << exportCell(cell);
        exported += cells.join(u';') + "\r\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    ASSERT_TRUE(writeFileBytes(path, CodePage::toAnsi(exported)));

    TCSVHandler csv;
    csv.SetFilename(path);
    csv.Open();
    QStringList header;
    for (const QString &name : table.front())
        header << name.toLower();
    EXPECT_EQ(csv.ImportStream()->FieldNames(), header);
    // Starts with the header as written, so that the whole table can be compared at once; the
    // stream itself gives the names in lower case, and FieldByName finds them all the same.
    QList<QStringList> read = {table.front()};
    for (; !csv.Eof(); csv.Next()) {
        QStringList row;
        for (const QString &name : table.front())
            row << csv.FieldByName(name);
        read << row;
    }
    EXPECT_EQ(read, table);
}
