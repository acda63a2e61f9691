// The programs' command lines as a user types them: help and version on a
// terminal without a display, refused options, and a first start on a machine
// where nothing is set up.
#include "app/CommandLine.h"
#include "app/BatchConversion.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
    // What the program's windows showed (its widget map) when it was ended.
    QString shown;
};

// The program with a bare environment: no display, nothing set up (the
// machine hive and the system's configuration folders point at an empty folder).
// With `until`, the program's widget map is watched until it holds that
// text; then the program is asked to end (SIGTERM), as nobody is there to
// answer its window.
ProgramRun run(const QString &program, const QStringList &arguments, const QMap<QString, QString> &extra = {},
               const QString &until = {})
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
    QTemporaryDir mapFolder;
    const QString map = mapFolder.filePath(QStringLiteral("widgets.txt"));
    if (!until.isEmpty())
        env.insert(QStringLiteral("TOLVANE_WIDGET_MAP"), map);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ProgramRun result;
    if (!until.isEmpty()) {
        QDeadlineTimer deadline(60000);
        while (!result.shown.contains(until) && !deadline.hasExpired() && !process.waitForFinished(50)) {
            QFile file(map);
            if (file.open(QIODevice::ReadOnly))
                result.shown = QString::fromUtf8(file.readAll());
        }
        process.terminate();
    }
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

// Nothing set up: one message naming the places looked at and the examples
// (the window program's in a message box, tolvane-batch's on standard
// error), no converter window, not status 0.
TEST(CommandLine, AFirstStartWithNothingSetUpSaysWhereItLookedAndEnds)
{
    const QString notSetUp = QStringLiteral("Tolvane ist auf diesem Rechner noch nicht eingerichtet.");
    const ProgramRun window =
        run(program, {}, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
            QStringLiteral("message\t") + notSetUp);
    const ProgramRun batch = run(batchProgram, {QStringLiteral("liste.csv")});
    EXPECT_EQ(window.status, ProgramNotStarted) << qPrintable(window.err);
    EXPECT_EQ(batch.status, batch::NotStarted) << qPrintable(batch.err);
    // The message box as the widget map names it: its text on one line.
    const QString box = window.shown.section(QStringLiteral("message\t"), 1, 1).section(u'\n', 0, 0);
    for (const QString &said : {box, batch.err}) {
        EXPECT_EQ(said.count(notSetUp), 1) << qPrintable(said);
        for (const char *text : {"Application.ini", "machine.reg", "/tolvane/examples"})
            EXPECT_TRUE(said.contains(text)) << qPrintable(text + u'\n' + said);
    }
    EXPECT_EQ(window.shown.count(QStringLiteral("message\t")), 1) << qPrintable(window.shown);
    EXPECT_FALSE(window.shown.contains(QStringLiteral("Objekte --> Parteien"))) << qPrintable(window.shown);
}
