/*
 * Checks that a window's placement, chosen child properties and free values are written to a
 * registry file and come back in a later window. Showing a window restores it, and closing or
 * destroying it saves it, provided that the storage is active, has an application storage and was
 * restored before. Tests imitate a restart by building a new application storage and a new window
 * on the same hive file, and read the file through a separate hive object to see what was stored.
 * The last test makes writing fail and checks where the error ends up.
 */
#include "controls/QXFormStorage.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString Root = QStringLiteral("Tarvelo\\FormStorage");

class FormStorageTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Must stay after dir, whose path it uses. A test can point it elsewhere, but has to do so
    // before calling NewAppStorage.
    QString hiveFile = dir.filePath("user.reg");

    // A fresh hive object on the same file each time: a restart of the storage.
    std::unique_ptr<TQXAppStorage> NewAppStorage()
    {
        auto storage =
            std::make_unique<TQXAppStorage>(nullptr, RegistryHive(hiveFile, RegistryHive::Root::CurrentUser));
        storage->Root = Root;
        // The words accepted when a boolean is read; the blanks after the commas are not part of
        // them.
        storage->BooleanStringTrueValues = QStringLiteral("TRUE, YES, J, T");
        storage->BooleanStringFalseValues = QStringLiteral("FALSE, NO, N, F");
        return storage;
    }

    // Independent of the storage under test, so a check sees what reached the file and not what
    // the storage remembers.
    RegistryHive Hive() const { return RegistryHive(hiveFile, RegistryHive::Root::CurrentUser); }
};

// A window laid out like the converter window: a storage first, then the
// panel and the grid whose sizes it keeps.
struct Window
{
    // Owns everything else in the struct: storage, panel and grid are its children and go with it,
    // so the plain pointers are never deleted.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    TQXFormStorage *storage;
    QWidget *panel;
    QWidget *grid;

    // An inactive storage or a null application storage is allowed; both cases are tested.
    Window(const QString &name, TQXAppStorage *appStorage, bool active = true)
    {
        form->setObjectName(name);
        storage = new TQXFormStorage(form.get());
        storage->setObjectName("FormStorage");
        storage->Active = active;
        storage->AppStorage = appStorage;
        storage->AppStoragePath = name + u'\\';
        // Panel3 and DBGrid3 do not exist yet at this point, so the names can only be resolved
        // later, when the window is restored or saved.
        storage->StoredProps = QStringList{"Panel3.Width", "DBGrid3.Height"};
        panel = new QWidget(form.get());
        panel->setObjectName("Panel3");
        panel->setGeometry(0, 0, 150, 300);
        grid = new QWidget(form.get());
        grid->setObjectName("DBGrid3");
        grid->setGeometry(160, 0, 300, 120);
        form->setGeometry(40, 50, 640, 480); // the designed size
    }
};

TEST_F(FormStorageTest, PlacementAndStoredPropertiesSurviveARestart)
{
    {
        auto appStorage = NewAppStorage();
        Window window("FOKonverter", appStorage.get());
        window.form->show();
        EXPECT_TRUE(window.storage->Restored());
        EXPECT_EQ(window.form->geometry(), QRect(40, 50, 640, 480)); // first start: designed size

        // Changed only after show, since the restore has run by then and the close below stores
        // these sizes.
        window.form->setGeometry(100, 120, 700, 500);
        window.panel->resize(222, 300);
        window.grid->resize(300, 111);
        window.form->close();
    }

    const RegistryHive hive = Hive();
    const QString key = Root + "\\FOKonverter";
    // -9 is the fallback for a missing entry, a value never stored here, so an absent entry cannot
    // pass for a stored one.
    EXPECT_EQ(hive.readInteger(key, "ShowCmd", -9), 1);
    EXPECT_EQ(hive.readInteger(key, "Flags", -9), 0);
    EXPECT_GT(hive.readInteger(key, "PixelsPerInch", -9), 0);
    EXPECT_EQ(hive.readString(key, "MinMaxPos"), "-1,-1,-1,-1");
    // The rectangle is stored as left, top, right and bottom: 100 + 700 = 800 and 120 + 500 = 620.
    EXPECT_EQ(hive.readString(key, "NormPos"), "100,120,800,620");
    EXPECT_EQ(hive.readString(key, "Panel3.Width"), "222");
    EXPECT_EQ(hive.readString(key, "DBGrid3.Height"), "111");

    // The second start: the new window begins with its designed size, and show brings back the
    // stored one.
    auto appStorage = NewAppStorage();
    Window window("FOKonverter", appStorage.get());
    window.form->show();
    EXPECT_EQ(window.form->geometry(), QRect(100, 120, 700, 500));
    EXPECT_EQ(window.panel->width(), 222);
    EXPECT_EQ(window.grid->height(), 111);
}

TEST_F(FormStorageTest, InactiveStorageWritesNothing)
{
    auto appStorage = NewAppStorage();
    {
        Window window("FOVater", appStorage.get(), false);
        window.form->show();
        window.form->resize(300, 200);
        window.form->close();
        EXPECT_FALSE(window.storage->Restored());
    }
    // Not even an empty key may be left behind.
    EXPECT_FALSE(Hive().keyExists(Root + "\\FOVater"));
}

TEST_F(FormStorageTest, NothingIsSavedWithoutAnEarlierRestore)
{
    auto appStorage = NewAppStorage();
    {
        Window window("FOKonverter", appStorage.get());
        // Saving before a restore would overwrite stored sizes with the designed ones, so the call
        // does nothing, and neither does the destruction that follows.
        window.storage->SavePlacement(); // never shown, so never restored
    }                                    // destroyed while active
    EXPECT_FALSE(Hive().keyExists(Root + "\\FOKonverter"));

    // A window without application storage neither restores nor saves.
    {
        Window window("FOKonverter", nullptr);
        window.form->show();
        window.form->close();
    }
    EXPECT_FALSE(Hive().keyExists(Root + "\\FOKonverter"));
}

TEST_F(FormStorageTest, DestroyingAShownWindowSavesIt)
{
    auto appStorage = NewAppStorage();
    {
        Window window("FOKonverter", appStorage.get());
        window.form->show();
        // There is no close here, so the destruction at the end of the block has to save. The
        // storage was created before the panel, and Qt deletes children in that order, so the
        // panel still exists when the storage goes.
        window.panel->resize(99, 300);
    }
    EXPECT_EQ(Hive().readString(Root + "\\FOKonverter", "Panel3.Width"), "99");
}

TEST_F(FormStorageTest, TwoWindowsStoreUnderTwoKeys)
{
    auto appStorage = NewAppStorage();
    {
        Window first("FOKonverter", appStorage.get());
        Window second("FOAlsParteiAnlegen", appStorage.get());
        first.form->show();
        second.form->show();
        // Both windows have a child called Panel3; only the path taken from the window name keeps
        // 101 and 202 apart.
        first.panel->resize(101, 10);
        second.panel->resize(202, 10);
        first.form->close();
        second.form->close();
    }
    const RegistryHive hive = Hive();
    // The keys are expected in alphabetical order, although FOKonverter is saved first.
    EXPECT_EQ(hive.subKeys(Root), QStringList({"FOAlsParteiAnlegen", "FOKonverter"}));
    EXPECT_EQ(hive.readString(Root + "\\FOKonverter", "Panel3.Width"), "101");
    EXPECT_EQ(hive.readString(Root + "\\FOAlsParteiAnlegen", "Panel3.Width"), "202");
}

TEST_F(FormStorageTest, RestoreRaisesItsEventsAroundTheRestore)
{
    auto appStorage = NewAppStorage();
    // Stored in advance, so the restore has a width to apply that differs from the designed 150.
    appStorage->WriteString("FOKonverter\\", "Panel3.Width", "77");
    Window window("FOKonverter", appStorage.get());
    QStringList log;
    window.storage->BeforeRestorePlacement = [&](QObject *Sender) {
        EXPECT_EQ(Sender, window.storage);
        // The window already counts as restored when the first event is raised, although the panel
        // still has its old width.
        EXPECT_TRUE(window.storage->Restored());
        log << QStringLiteral("before %1").arg(window.panel->width());
    };
    window.storage->AfterRestorePlacement = [&](QObject *) {
        log << QStringLiteral("after %1").arg(window.panel->width());
    };
    // Called directly, without showing the window, so the log holds exactly this one restore.
    window.storage->RestorePlacement();
    EXPECT_EQ(log, QStringList({"before 150", "after 77"}));
}

TEST_F(FormStorageTest, StoredValuesAndBooleanTexts)
{
    auto appStorage = NewAppStorage();
    const RegistryHive hive = Hive();
    const QString key = Root + "\\Werte";
    const struct
    {
        const char *text;
        bool value;
    } booleans[] = {{"J", true}, {"N", false}, {" yes ", true}, {"f", false}, {"T", true}, {"FALSE", false}};
    for (const auto &b : booleans) {
        hive.writeString(key, "Flag", b.text);
        // The default passed in is the opposite of the expected value, so only a text that was
        // really understood can pass. Case and surrounding blanks do not matter, as " yes " and
        // "f" show.
        EXPECT_EQ(appStorage->ReadBoolean("Werte\\", "Flag", !b.value), b.value) << b.text;
    }
    // A text in neither list counts as missing, and the default is returned.
    hive.writeString(key, "Flag", "vielleicht");
    EXPECT_TRUE(appStorage->ReadBoolean("Werte\\", "Flag", true));
    EXPECT_FALSE(appStorage->ReadBoolean("Werte\\", "Missing", false));

    {
        Window window("FOKonverter", appStorage.get());
        // These are the values before the first restore. Nothing is stored yet, so they stay until
        // the test replaces them.
        window.storage->StoredValues = {
            {"Sichtbar", true}, {"Spalte", 3}, {"Filter", QStringLiteral("Wien")}};
        window.form->show();
        window.storage->StoredValues = {
            {"Sichtbar", false}, {"Spalte", 7}, {"Filter", QStringLiteral("Graz")}};
        window.form->close();
    }
    // Booleans are stored as words; false appears as the first word of the false list.
    EXPECT_EQ(hive.readString(Root + "\\FOKonverter", "Sichtbar"), "FALSE");

    auto restarted = NewAppStorage();
    Window window("FOKonverter", restarted.get());
    // The first three presets differ from the stored values, so equality below proves that they
    // were restored.
    window.storage->StoredValues = {{"Sichtbar", true}, {"Spalte", 0}, {"Filter", QString()}, {"Neu", 5}};
    window.form->show();
    const QList<TQXStoredValue> &values = window.storage->StoredValues;
    EXPECT_EQ(values[0].Value, QVariant(false));
    EXPECT_EQ(values[1].Value, QVariant(7));
    EXPECT_EQ(values[2].Value, QVariant(QStringLiteral("Graz")));
    EXPECT_EQ(values[3].Value, QVariant(5)); // missing: left alone
}

} // namespace

namespace {

TEST_F(FormStorageTest, MaximizedWindowKeepsItsNormalRectangle)
{
    {
        auto appStorage = NewAppStorage();
        Window window("FOKonverter", appStorage.get());
        window.form->show();
        // Set before maximizing, because this is the rectangle the window must return to later.
        window.form->setGeometry(10, 20, 500, 400);
        window.form->showMaximized();
        window.form->close();
    }
    // 3 marks a maximized window, where a normal one stores 1. The rectangle is still the normal
    // one: 10 + 500 = 510 and 20 + 400 = 420.
    EXPECT_EQ(Hive().readInteger(Root + "\\FOKonverter", "ShowCmd", -9), 3);
    EXPECT_EQ(Hive().readString(Root + "\\FOKonverter", "NormPos"), "10,20,510,420");

    auto appStorage = NewAppStorage();
    Window window("FOKonverter", appStorage.get());
    window.form->show();
    EXPECT_TRUE(window.form->isMaximized());
    EXPECT_EQ(window.form->normalGeometry(), QRect(10, 20, 500, 400));
}

} // namespace

// A hive that cannot be written: the close reports it, the destruction logs
// it; neither lets the error into Qt's event handling or out of a destructor.
TEST_F(FormStorageTest, AFailingWriteIsShownOnCloseAndOnlyLoggedOnDestruction)
{
    // A plain file with the name of the folder that the hive path needs. No folder can be created
    // there, so writing the hive fails whatever rights the user has.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    hiveFile = dir.filePath("blocker/user.reg");
    auto appStorage = NewAppStorage();
    MessageRecorder recorder;
    {
        Window window("FOKonverter", appStorage.get());
        window.form->show();
        // A restore that finds nothing still counts, which is needed here because otherwise the
        // close would not try to save.
        EXPECT_TRUE(window.storage->Restored());
        EXPECT_NO_THROW(window.form->close());
        // Stops the test if there is no message, since first() needs one.
        ASSERT_EQ(recorder.messages().size(), 1);
        EXPECT_EQ(recorder.messages().first().kind, MsgKind::Error);
        // The same failure reaches the caller as an exception and adds no message, so the count
        // stays at 1 up to the end.
        EXPECT_THROW(window.storage->SavePlacement(), std::exception); // the explicit save reports
    }
    EXPECT_EQ(recorder.messages().size(), 1); // destroyed: logged, not shown
}
