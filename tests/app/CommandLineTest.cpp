// The programs' command lines as a user types them: help and version on a
// terminal without a display, refused options, and a first start on a machine
// where nothing is set up.
#include "app/CommandLine.h"
#include "app/BatchConversion.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
};

// The program with a bare environment: no display, nothing set up (the
// machine hive and the system's configuration folders point at an empty folder).
ProgramRun run(const QString &program, const QStringList &arguments, const QMap<QString, QString> &extra = {})
{
    static QTemporaryDir empty;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TARVELO_MACHINE_REG"), empty.filePath(QStringLiteral("machine.reg")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), empty.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), empty.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), empty.path());
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ProgramRun result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

const QString program = QStringLiteral(TOLVANE_PROGRAM);
const QString batchProgram = QStringLiteral(TOLVANE_BATCH_PROGRAM);

} // namespace

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndListTheExitStatuses)
{
    const struct
    {
        QString program;
        QStringList mentions; // in the help
    } cases[] = {
        {program, {"Aufruf: tolvane [Optionen] [KONF", "--config NAME", "Rückgabewerte:", "  2  "}},
        {batchProgram,
         {"Aufruf: tolvane-batch LISTE", "--commit", "--report DATEI", "Rückgabewerte:", "  1  ", "  2  "}},
    };
    for (const auto &c : cases) {
        const QString name = c.program.section(u'/', -1);
        for (const char *option : {"--help", "-h"}) {
            const ProgramRun help = run(c.program, {option});
            EXPECT_EQ(help.status, 0) << qPrintable(name + u' ' + option + u'\n' + help.err);
            for (const QString &text : c.mentions)
                EXPECT_TRUE(help.out.contains(text)) << qPrintable(name + u' ' + text + u'\n' + help.out);
        }
        for (const char *option : {"--version", "-v"}) {
            const ProgramRun version = run(c.program, {option});
            EXPECT_EQ(version.status, 0) << qPrintable(name + u'\n' + version.err);
            EXPECT_EQ(version.out, name + u' ' + tolvaneVersion() + u'\n');
        }
    }
}

TEST(CommandLine, AMistypedCommandLineIsRefusedWithExitStatusTwo)
{
    const struct
    {
        QString program;
        QStringList arguments;
        QString message;
    } cases[] = {
        {program, {"--konfig", "Demo"}, "Unbekannte Option \"--konfig\"."},
        {program, {"-x"}, "Unbekannte Option \"-x\"."},
        {program, {"--config"}, "Die Option \"--config\" braucht einen Wert."},
        {program, {"--help=ja"}, "Die Option \"--help\" nimmt keinen Wert."},
        {batchProgram, {"liste.csv", "--comit"}, "Unbekannte Option \"--comit\"."},
        {batchProgram, {"liste.csv", "--report"}, "Die Option \"--report\" braucht einen Wert."},
        {batchProgram, {"liste.csv", "--report", ""}, "Die Option \"--report\" braucht einen Wert."},
        {batchProgram, {}, "Keine Liste angegeben."},
        {batchProgram, {"a.csv", "b.csv"}, "Nur eine Liste kann angegeben werden."},
    };
    for (const auto &c : cases) {
        const ProgramRun refused = run(c.program, c.arguments);
        const QString line = c.program.section(u'/', -1) + u' ' + c.arguments.join(u' ');
        EXPECT_EQ(refused.status, CommandLine::BadCommandLine) << qPrintable(line);
        EXPECT_TRUE(refused.err.contains(c.message)) << qPrintable(line + u'\n' + refused.err);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Aufruf: ")))
            << qPrintable(line + u'\n' + refused.err);
        EXPECT_TRUE(refused.out.isEmpty()) << qPrintable(line + u'\n' + refused.out);
    }
}

// Nothing set up: one message naming the places looked at and the examples,
// no window, not status 0.
TEST(CommandLine, AFirstStartWithNothingSetUpSaysWhereItLookedAndEnds)
{
    QTemporaryDir pictures;
    const ProgramRun window = run(program, {},
                                  {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                                   {QStringLiteral("TOLVANE_SCREENSHOTS"), pictures.path()}});
    const ProgramRun batch = run(batchProgram, {QStringLiteral("liste.csv")});
    EXPECT_EQ(window.status, ProgramNotStarted) << qPrintable(window.err);
    EXPECT_EQ(batch.status, batch::NotStarted) << qPrintable(batch.err);
    for (const ProgramRun &r : {window, batch}) {
        EXPECT_EQ(r.err.count(QStringLiteral("Tolvane ist auf diesem Rechner noch nicht eingerichtet.")), 1)
            << qPrintable(r.err);
        for (const char *text : {"Application.ini", "machine.reg", "/tolvane/examples"})
            EXPECT_TRUE(r.err.contains(text)) << qPrintable(text + u'\n' + r.err);
    }
    EXPECT_TRUE(QFile::exists(pictures.filePath(QStringLiteral("message.png"))));
    EXPECT_FALSE(QFile::exists(pictures.filePath(QStringLiteral("converter.png"))));
}
