// The error log: lines in memory, appended to "Tarvelo.log" once at the end
// of a run that recorded errors, in Windows-1252 with CR LF.
#include "db/QXError.h"
#include "errors/QXErrorLog.h"
#include "modulebase/DataErrorHandling.h"
#include "platform/SaveFile.h"

#include "FileBytes.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString ansi(const char *utf8) { return QString::fromUtf8(utf8); }

// Collects the program's warnings while it lives.
class WarningCatcher
{
public:
    WarningCatcher()
    {
        s_warnings.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                if (type == QtWarningMsg)
                    s_warnings << text;
            });
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    const QStringList &warnings() const { return s_warnings; }

private:
    static inline QStringList s_warnings;
    QtMessageHandler m_previous;
};

const QByteArray header = QByteArray(69, '=') + "\r\nLogeintrag vom "
                          + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toLatin1()
                          + ":\r\n";

// One run of the program as far as the error service sees it: the service
// is created, records `errors` database errors and is written at the end.
void ProgramRun(const QString &folder, int errors, bool writeLog = true)
{
    std::unique_ptr<TDMErrorHandling> handling(TDMFIBVater::Create<TDMErrorHandling>());
    handling->SetLogFolder(folder);
    for (int i = 0; i < errors; ++i) {
        const EQXDatabaseError error(EQXDatabaseError::Kind::Server, "DMObjektAlsPartei.TAWohnung:\r\n", -836,
                                     0,
                                     "exception 8\r\nFEHLER_DEFAULT_OBJEKT.\r\nVorlagenobjekt gelöscht.\r\n");
        handling->HandleTransactionError(error, nullptr);
    }
    if (writeLog)
        handling->WriteLog();
}

TEST(ErrorLog, SortedAndDuplicatesPassToTheList)
{
    TQXErrorLog log;
    QStringList fired;
    log.OnNewError = [&](const QString &Mess) { fired << Mess; };
    for (const char *line : {"b", "A", "b"})
        log.Add(line);
    EXPECT_EQ(log.Lines(), QStringList({"b", "A", "b"}));
    log.SetSorted(true);
    EXPECT_EQ(log.Lines(), QStringList({"A", "b", "b"}));
    log.SetDuplicates(dupIgnore);
    log.Add("a");
    log.Add("C");
    EXPECT_EQ(log.Lines(), QStringList({"A", "b", "b", "C"}));
    log.SetDuplicates(dupError);
    EXPECT_THROW(log.Add("c"), std::invalid_argument);
    log.SetDuplicates(dupAccept);
    log.Add("c");
    EXPECT_EQ(log.Count(), 5);
    EXPECT_EQ(fired, QStringList({"b", "A", "b", "a", "C", "c"}));
    log.Clear();
    EXPECT_EQ(log.Count(), 0);
}

TEST(ErrorLog, PasswordsNeverEnterTheLog)
{
    const std::pair<const char *, const char *> cases[] = {
        {"CREATE USER KLAUS PASSWORD 'geheim1'", "CREATE USER KLAUS PASSWORD ***"},
        {"alter user klaus password \"ge'heim\" firstname 'K'",
         "alter user klaus password *** firstname 'K'"},
        {"PASSWORT=geheim;ROLLE=R", "PASSWORT=***;ROLLE=R"},
        {"UPDATE DBUSER SET PASSWORD = 'x''y' WHERE NAME = :NAME",
         "UPDATE DBUSER SET PASSWORD = *** WHERE NAME = :NAME"},
        {"SET PASSWORD = :PASSWORD", "SET PASSWORD = :PASSWORD"},
        {"Your user name and password are not defined.", "Your user name and password are not defined."},
    };
    TQXErrorLog log;
    for (const auto &[line, logged] : cases) {
        log.Add(line);
        EXPECT_EQ(log.Lines().last(), QString(logged)) << line;
    }
}

TEST(ErrorLog, AppendToFileWritesAnsiWithCrLfAndAppends)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Tarvelo.log");
    TQXErrorLog log;
    log.Add(ansi("Straße"));
    log.Add("SELECT *\nFROM OPTIONS");
    log.Add("Fehler\r\nzweite Zeile");
    log.AppendToFile(file, "Kopf");
    const QByteArray once = "Kopf\r\nStra\xDF"
                            "e\r\nSELECT *\r\nFROM OPTIONS\r\nFehler\r\nzweite Zeile\r\n";
    EXPECT_EQ(readFileBytes(file), once);
    log.AppendToFile(file, "Kopf");
    EXPECT_EQ(readFileBytes(file), once + once);

    // A file that cannot be opened raises and is left as it was.
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    QFile probe(file);
    if (!probe.open(QIODevice::Append)) { // not so for root
        EXPECT_THROW(log.AppendToFile(file, "Kopf"), FileWriteError);
        EXPECT_EQ(readFileBytes(file), once + once);
    }
    EXPECT_THROW(log.AppendToFile(dir.path(), "Kopf"), FileWriteError); // a folder
}

TEST(ErrorLogFile, WrittenOnceAtTheEndOfARunWithErrors)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Tarvelo.log");

    ProgramRun(dir.path(), 0);
    EXPECT_FALSE(QFile::exists(file)); // no errors: not even a header

    ProgramRun(dir.path(), 2);
    const QByteArray first = readFileBytes(file);
    ASSERT_TRUE(first.startsWith(header)) << first.constData();
    const QList<QByteArray> lines = first.mid(header.size()).split('\n');
    // Two records of three lines each (the message spans them), then the end.
    ASSERT_EQ(lines.size(), 2 * 5 + 1) << first.constData();
    EXPECT_TRUE(lines.at(0).endsWith(";Fehler durch Tarvelo-Exception\r")) << lines.at(0).constData();
    EXPECT_EQ(lines.at(1), "exception 8\r");
    EXPECT_EQ(lines.at(3), "Vorlagenobjekt gel\xF6scht.\r");
    EXPECT_EQ(lines.at(4), ";;\r");
    EXPECT_EQ(first.count(QByteArray(69, '=')), 1);

    // A run without errors leaves the file untouched; the next with errors appends.
    ProgramRun(dir.path(), 0);
    EXPECT_EQ(readFileBytes(file), first);
    ProgramRun(dir.path(), 1);
    const QByteArray both = readFileBytes(file);
    EXPECT_TRUE(both.startsWith(first));
    EXPECT_TRUE(both.mid(first.size()).startsWith(header));
    EXPECT_EQ(both.count(QByteArray(69, '=')), 2);
}

TEST(ErrorLogFile, WriteLogIsTheOnlyWayToTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Tarvelo.log");
    {
        WarningCatcher catcher;
        ProgramRun(dir.path(), 1, false); // the owner forgot WriteLog
        EXPECT_FALSE(QFile::exists(file));
        ASSERT_EQ(catcher.warnings().size(), 1);
        EXPECT_TRUE(catcher.warnings().first().contains("WriteLog"))
            << catcher.warnings().first().toStdString();
    }
    {
        // A log written twice goes to the file once.
        std::unique_ptr<TDMErrorHandling> handling(TDMFIBVater::Create<TDMErrorHandling>());
        handling->SetLogFolder(dir.path());
        handling->LogMessage("KUNDE", "frei");
        handling->WriteLog();
        handling->WriteLog();
        EXPECT_EQ(handling->LogFileName(), file);
        EXPECT_EQ(readFileBytes(file).count(QByteArray(69, '=')), 1);
    }
    {
        // A folder that cannot take the file: the shutdown goes on.
        WarningCatcher catcher;
        EXPECT_NO_THROW(ProgramRun(dir.filePath("fehlt/nicht/da"), 1));
        EXPECT_EQ(catcher.warnings().size(), 1);
    }
    std::unique_ptr<TDMErrorHandling> handling(TDMFIBVater::Create<TDMErrorHandling>());
    EXPECT_EQ(handling->LogFileName(), "Tarvelo.log"); // no folder: the current directory
}

} // namespace
