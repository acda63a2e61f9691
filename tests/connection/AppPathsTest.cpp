// Finding the installation: the start file, the registered configurations
// and folders, and the choice among several configurations.
#include "StartupEnvironment.h"

#include "errors/Exceptions.h"
#include "forms/MessageChooseConfig.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Gives back the message of the ETarVeloError the call raises. Another exception type passes
// through and fails the test; a call that raises nothing yields a marker text, so a missing error
// shows up as a plain text difference.
QString raisedBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ETarVeloError &e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

TEST(AppPaths, WithoutApplicationIniEveryRequestRaisesAndTheFoldersFallBackToTheProgramFolder)
{
    StartupEnvironment env;
    env.setProgData(QStringLiteral("ProgPath"), env.path("progdata"));
    // The second round shows that the failure is not remembered: each request raises again, unlike
    // the unreadable file in the next test, which raises once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(raisedBy([] { GetRegistryBase(); }), QStringLiteral("Application.ini not found"));
        EXPECT_EQ(raisedBy([] { GetIniFilePath(); }), QStringLiteral("Application.ini not found"));
    }
    // ProgPath is registered, but the registry base that leads to it stands in the start file; the
    // value therefore reads as empty and the script folder is taken below the program folder.
    EXPECT_EQ(ReadPathValue(true, QStringLiteral("ProgPath")), QString());
    EXPECT_EQ(GetAppPath(apScript), env.programFolder() + QStringLiteral("Script/"));
}

TEST(AppPaths, AnUnreadableApplicationIniRaisesOnceAndThenReadsAsStars)
{
    StartupEnvironment env;
    // A folder under the file's name fails to open as a file for every user, whereas removed read
    // rights would not stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(env.path("program/Application.ini"))); // exists, cannot be read
    EXPECT_EQ(raisedBy([] { GetIniFileName(); }), QStringLiteral("Application.ini: Fehler beim Lesen"));
    // The failed read has filled the values with stars, so later requests answer from them without
    // raising; the registry base still gets its closing backslash.
    EXPECT_EQ(GetRegistryBase(), QStringLiteral("*\\"));
    EXPECT_EQ(GetIniFileName(), QStringLiteral("*"));
    EXPECT_EQ(ApplicationName, QStringLiteral("*"));
    EXPECT_EQ(ReadPathValue(false, QStringLiteral("IniPath")), QString());
}

TEST(AppPaths, ApplicationIniNamesTheRegistryBaseAndTheConfigurationFile)
{
    StartupEnvironment env;
    // Section and keys are in lower case here and written differently in the other tests; both
    // must be found. writeText() stores Latin-1, so the "ü" is one byte that the reader has to
    // turn back into the same letter.
    StartupEnvironment::writeText(
        env.path("program/Application.ini"),
        "[settings]\nregistrybase = SOFTWARE\\Tarvelo\\Tarvelo 2.0\ninifile=Büro.ini\n");
    // The file's value has no closing backslash, the returned base has one, so key names can be
    // appended directly.
    EXPECT_EQ(GetRegistryBase(), registryBase);
    EXPECT_EQ(GetIniFileName(), QStringLiteral("Büro.ini"));
    EXPECT_EQ(ApplicationName, QStringLiteral("*"));
    // No configuration registered: the file is looked for in the program folder.
    EXPECT_EQ(GetIniFilePath(), env.programFolder() + QStringLiteral("Büro.ini"));
}

// An installed program lies in a system folder without its start file: it
// takes the one in the system's configuration folder; one beside the program
// still comes first.
TEST(AppPaths, TheStartFileBesideTheProgramComesFirstThenTheSystemsConfigurationFolder)
{
    StartupEnvironment env;
    const QString system = env.path("etc/tarvelo/Application.ini");
    QDir().mkpath(env.path("etc/tarvelo"));
    StartupEnvironment::writeText(system,
                                  "[Settings]\r\nREGISTRYBASE=SOFTWARE\\System\r\nINIFILE=System.ini\r\n");
    EXPECT_EQ(startFilePath(), system);
    EXPECT_EQ(GetIniFileName(), QStringLiteral("System.ini"));
    EXPECT_EQ(GetRegistryBase(), QStringLiteral("SOFTWARE\\System\\"));
    // The lookups above left their results in the process-wide values; they are emptied so that
    // the next ones read the file now written beside the program.
    StartupEnvironment::resetValues();
    env.writeApplicationIni();
    EXPECT_EQ(startFilePath(), env.programFolder() + QStringLiteral("Application.ini"));
    EXPECT_EQ(GetIniFileName(), QStringLiteral("Tarvelo.ini"));
}

// A first start where nothing is set up names every place it looked and the
// examples; the start file or the machine hive alone is a set-up whose own
// faults the start-up reports.
TEST(AppPaths, NothingSetUpIsToldWithThePlacesLookedAtAndTheExamples)
{
    StartupEnvironment env;
    const QString message = notConfiguredMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Tolvane ist auf diesem Rechner noch nicht eingerichtet.")))
        << qPrintable(message);
    for (const QString &place :
         {env.programFolder() + QStringLiteral("Application.ini"), env.path("etc/tarvelo/Application.ini"),
          env.path("machine.reg"), QStringLiteral("/usr/share/tolvane/examples")})
        EXPECT_TRUE(message.contains(place)) << qPrintable(place + u'\n' + message);
    // the examples of an installation beside the program's folder
    QDir().mkpath(env.path("share/tolvane/examples"));
    // The examples folder is searched relative to the program folder: for bin/ it is
    // ../share/tolvane/examples, which the line above created.
    setProgramFolder(env.path("bin"));
    EXPECT_TRUE(notConfiguredMessage().contains(env.path("share/tolvane/examples")))
        << qPrintable(notConfiguredMessage());
    setProgramFolder(env.path("program"));

    QDir().mkpath(env.path("etc/tarvelo"));
    // A section without any keys is enough: the file's presence counts here, its faults are left
    // to the start.
    StartupEnvironment::writeText(env.path("etc/tarvelo/Application.ini"), "[Settings]\r\n");
    EXPECT_EQ(notConfiguredMessage(), QString());
    QFile::remove(env.path("etc/tarvelo/Application.ini"));
    env.setProgData(QStringLiteral("ProgPath"), env.path("progdata"));
    EXPECT_EQ(notConfiguredMessage(), QString());
}

// Which configuration a lookup uses, and how often the choice is shown.
TEST(AppPaths, TheConfigurationInUseComesFromTheOnlyOneTheCommandLineOrOneChoice)
{
    struct Case
    {
        QStringList registered;
        QString commandLine;
        int choice;   // index the dialog answers
        int dialogs;  // times the dialog is shown for two lookups
        QString used; // configuration whose file is found
    };
    // A single registered configuration is taken whatever the command line says, so "Andere" still
    // gives Demo. With two, "bETA" matches Beta without regard to case and no dialog appears; an
    // empty name asks, and answer 1 gives Beta; the unknown "Gamma" asks as well, and answer 0
    // gives Alpha.
    const Case cases[] = {
        {{"Demo"}, "", 0, 0, "Demo"},
        {{"Demo"}, "Andere", 0, 0, "Demo"},
        {{"Alpha", "Beta"}, "bETA", 0, 0, "Beta"},
        {{"Alpha", "Beta"}, "", 1, 1, "Beta"},
        {{"Alpha", "Beta"}, "Gamma", 0, 1, "Alpha"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.registered.join(',').toStdString() + " / " + c.commandLine.toStdString());
        StartupEnvironment env;
        env.writeApplicationIni();
        for (const QString &name : c.registered)
            env.registerConfiguration(name);
        ConfigName = c.commandLine;
        int shown = 0;
        QStringList offered;
        setConfigChoicePrompt([&](const QStringList &names) {
            ++shown;
            offered = names;
            return c.choice;
        });
        const QString expected = env.path(QStringLiteral("config-%1/Tarvelo.ini").arg(c.used));
        EXPECT_EQ(GetIniFilePath(), expected);
        // The second lookup must reuse the stored choice, which keeps the count at one dialog.
        EXPECT_EQ(GetAppPath(apIni), env.path(QStringLiteral("config-%1/").arg(c.used)));
        EXPECT_EQ(shown, c.dialogs);
        if (shown) {
            EXPECT_EQ(offered, c.registered);
        }
        // Compared in upper case because a name from the command line may keep its own spelling,
        // as "bETA" does for Beta.
        EXPECT_EQ(ConfigName.toUpper(), c.used.toUpper());
    }
}

TEST(AppPaths, WithoutADialogTheChoiceIsRefusedWithAMessage)
{
    StartupEnvironment env;
    env.writeApplicationIni();
    env.registerConfiguration(QStringLiteral("Alpha"));
    env.registerConfiguration(QStringLiteral("Beta"));
    MessageRecorder messages;
    // No prompt is installed, as StartupEnvironment leaves it. Both lookups need the choice and
    // get none; they go on with an empty value and the program folder, and together leave a single
    // message.
    EXPECT_EQ(ReadPathValue(false, QStringLiteral("IniPath")), QString());
    EXPECT_EQ(GetIniFilePath(), env.programFolder() + QStringLiteral("Tarvelo.ini"));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].kind, MsgKind::Error);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Alpha, Beta")));
    EXPECT_TRUE(ConfigName.isEmpty());
}

TEST(AppPaths, AnEmptyIniPathTakesTheFileFromTheProgramFolder)
{
    StartupEnvironment env;
    env.writeApplicationIni();
    // A pointer to an empty string differs from no pointer: the latter would register the default
    // folder config-Demo/.
    const QString empty;
    env.registerConfiguration(QStringLiteral("Demo"), &empty);
    EXPECT_EQ(GetIniFilePath(), env.programFolder() + QStringLiteral("Tarvelo.ini"));
}

TEST(AppPaths, EveryPathKind)
{
    StartupEnvironment env;
    env.writeApplicationIni();
    const QString prog = env.path("progdata"); // registered without trailing "/"
    QDir().mkpath(prog + QStringLiteral("/DATA"));
    qputenv("TOLVANE_TEST_DATA", QFile::encodeName(env.path("data")));
    env.setProgData(QStringLiteral("ProgPath"), prog);
    env.setProgData(QStringLiteral("ApplicationPath"), env.path("apps/"));
    env.setProgData(QStringLiteral("DataPath"), QStringLiteral("%TOLVANE_TEST_DATA%/shared"));
    const QString iniPath = env.registerConfiguration(QStringLiteral("Demo"));
    RegistryHive::machine().writeString(QStringLiteral("SOFTWARE\\Tarvelo Software Engineering"),
                                        QStringLiteral("Path"), env.dir.path());
    // Reports, Script, SQL, Temp and DATA hang below ProgPath, Doc and FR below ApplicationPath.
    // DataPath is expanded first: %TOLVANE_TEST_DATA%/shared becomes data/shared/ in the temporary
    // folder. Each path ends in one "/", whether it was registered with one, as apps/, or without,
    // as progdata.
    const std::pair<TAppPathKind, QString> expected[] = {
        {apReports, prog + QStringLiteral("/Reports/")},
        {apIni, iniPath},
        {apScript, prog + QStringLiteral("/Script/")},
        {apSQL, prog + QStringLiteral("/SQL/")},
        {apTemp, prog + QStringLiteral("/Temp/")},
        {apApplication, env.path("apps/")},
        {apData, env.path("data/shared/")},
        {apProg, prog + u'/'},
        {apDoc, env.path("apps/Doc/")},
        {apFR, env.path("apps/FR/")},
        {apProgData, prog + QStringLiteral("/DATA/")},
        {apInstallPath, env.dir.path() + u'/'},
    };
    for (const auto &[kind, path] : expected)
        EXPECT_EQ(GetAppPath(kind), path) << "kind " << kind;
    qunsetenv("TOLVANE_TEST_DATA");
}

TEST(AppPaths, WithoutRegisteredFoldersTheKindsFallBackOrStayEmpty)
{
    StartupEnvironment env;
    env.writeApplicationIni();
    // This folder is never created; a registered installation path that does not exist gives an
    // empty result.
    RegistryHive::machine().writeString(QStringLiteral("SOFTWARE\\Tarvelo Software Engineering"),
                                        QStringLiteral("Path"), env.path("gone"));
    // Reports, Doc, the configuration and the application fall back to the program folder; apData,
    // apProg and apProgData stay empty, so callers must expect an empty path.
    const std::pair<TAppPathKind, QString> expected[] = {
        {apReports, env.programFolder() + QStringLiteral("Reports/")},
        {apIni, env.programFolder()},
        {apApplication, env.programFolder()},
        {apData, QString()},
        {apProg, QString()},
        {apDoc, env.programFolder() + QStringLiteral("Doc/")},
        {apProgData, QString()},
        {apInstallPath, QString()},
    };
    for (const auto &[kind, path] : expected)
        EXPECT_EQ(GetAppPath(kind), path) << "kind " << kind;
}

TEST(AppPaths, EnvironmentReferences)
{
    qputenv("TOLVANE_TEST_A", "/a");
    qunsetenv("TOLVANE_TEST_UNSET");
    // Each reference is replaced as it stands and slashes are not merged: "/a" + "/x/" + "/a"
    // gives "/a/x//a".
    EXPECT_EQ(expandEnvironment("%TOLVANE_TEST_A%/x/%TOLVANE_TEST_A%"), QStringLiteral("/a/x//a"));
    EXPECT_EQ(expandEnvironment("%TOLVANE_TEST_UNSET%/x"), QStringLiteral("%TOLVANE_TEST_UNSET%/x"));
    EXPECT_EQ(expandEnvironment("100% sicher"), QStringLiteral("100% sicher"));
    qunsetenv("TOLVANE_TEST_A");
}

// The dialog itself: it offers the names, selects the first, cannot be cancelled,
// and a double click chooses.
TEST(ChooseConfigDialog, ShowsTheNamesAndReturnsTheChoice)
{
    StartupEnvironment env;
    installChooseConfigDialog();
    bool escapeIgnored = false;
    // ChooseConfiguration() blocks in the dialog's own event loop, so the checks are queued
    // beforehand and run inside it once the dialog is open.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TMEChooseConfig *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Konfiguration wählen"));
        EXPECT_EQ(dialog->LBConfig->currentRow(), 0);
        // Escape would reject an ordinary QDialog; still being visible shows that it was ignored.
        QTest::keyClick(dialog, Qt::Key_Escape);
        escapeIgnored = dialog->isVisible();
        QListWidgetItem *second = dialog->LBConfig->item(1);
        dialog->LBConfig->setCurrentItem(second);
        // Emitting the signal takes the place of a mouse double click and must close the dialog,
        // or the call below would never return.
        Q_EMIT dialog->LBConfig->itemDoubleClicked(second);
    });
    EXPECT_EQ(ChooseConfiguration({QStringLiteral("Alpha"), QStringLiteral("Beta")}), 1);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_EQ(ConfigName, QStringLiteral("Beta"));

    // Confirms without touching the list, so the preselected first row is the answer.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TMEChooseConfig *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->BtnOK->click();
    });
    EXPECT_EQ(ChooseConfiguration({QStringLiteral("Nord"), QStringLiteral("Süd")}), 0);
    EXPECT_EQ(ConfigName, QStringLiteral("Nord"));
}

} // namespace
