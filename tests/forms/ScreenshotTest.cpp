// Pictures of the controls and the login window for a person to look at:
// runs only when TOLVANE_SCREENSHOTS names a folder (scripts/screenshots-controls.sh
// runs it under Xvfb).
#include "TestDatabase.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "forms/FormJournal.h"
#include "forms/FormLogin.h"
#include "forms/FormVater.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Gives an empty string when the variable is unset, which the tests take as the sign to skip.
QString screenshotFolder() { return qEnvironmentVariable("TOLVANE_SCREENSHOTS"); }

// Grabs the whole screen, window id 0, so that whatever opens over or beside a form is in the
// picture too. The event processing and the 300 ms pause let painting finish first. The ASSERT
// leaves only this function, so after a failed save the calling test runs on.
void saveScreen(const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(shot.save(QDir(screenshotFolder()).filePath(name)));
}

} // namespace

TEST(Screenshots, ControlsAndLoginWindow)
{
    if (screenshotFolder().isEmpty())
        GTEST_SKIP() << "TOLVANE_SCREENSHOTS is not set";

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria)); // the suite's users' locale
    TestDatabase database(300);
    // The test's own SQL access is closed before the program's connection opens the database.
    database.closeSql();
    TMM mm;
    TDMDBConnect connection;
    ASSERT_TRUE(database.open(connection));
    // Declared after the connection, so it is destroyed first, while the connection still stands.
    std::unique_ptr<TDMObjektAlsTolvane> module(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    TQXDataSet *list = module->TAQuellListe;
    list->Open();
    // Both lookup edits below hang on this one source and so read from the same list.
    TQXDataSource source;
    source.SetDataSet(list);

    TFOVater window(QStringLiteral("FOSteuerelemente"));
    window.setWindowTitle(QStringLiteral("Steuerelemente"));
    auto *layout = new QFormLayout(&window);
    auto *number = new TQXLookupEdit(&window);
    number->LookupField = QStringLiteral("NUMMER");
    // The three widths add up to 320, which fits in the drop-down width of 360.
    number->ColumnStrings =
        QStringList{QStringLiteral("NUMMER;80"), QStringLiteral("NAME1;180"), QStringLiteral("Hausnr;60")};
    number->DropDownWidth = 360;
    number->TrackLookup = true;
    number->SetLookupSource(&source);
    auto *name = new TQXLookupEdit(&window);
    name->LookupField = QStringLiteral("NAME1");
    name->TrackLookup = true;
    name->SetLookupSource(&source);
    auto *combo = new TQXComboBox(&window);
    combo->SetItems({QStringLiteral("Kehrung"), QStringLiteral("Überprüfung"), QStringLiteral("Messung"),
                     QStringLiteral("Bescheid")});
    combo->SetItemIndex(1);
    combo->SetText(QStringLiteral("Überprüfung"));
    auto *floatEdit = new TQXFloatEdit(&window);
    floatEdit->SetValue(1234.5);
    auto *edit = new TQXEdit(&window);
    edit->setText(QStringLiteral("Hauptstraße 12/2/5"));
    layout->addRow(QStringLiteral("Quellobjekt:"), number);
    layout->addRow(QStringLiteral("Name:"), name);
    layout->addRow(QStringLiteral("Tätigkeit:"), combo);
    layout->addRow(QStringLiteral("Betrag:"), floatEdit);
    layout->addRow(QStringLiteral("Straße:"), edit);
    window.move(40, 40);
    window.resize(420, 220);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    floatEdit->setFocus();
    saveScreen(QStringLiteral("controls.png"));
    number->EditControl()->setFocus();
    // The selected number gives way to the typed b, and Down opens the list. While the list is
    // open the keys belong to its grid, so the Escape after the picture goes there.
    number->EditControl()->selectAll();
    QTest::keyClicks(number->EditControl(), QStringLiteral("b"));
    QTest::keyClick(number->EditControl(), Qt::Key_Down);
    saveScreen(QStringLiteral("controls-lookup.png"));
    QTest::keyClick(number->Grid(), Qt::Key_Escape);

    combo->EditControl()->setFocus();
    combo->DropDown();
    saveScreen(QStringLiteral("controls-combo.png"));
    combo->CloseUp(false);
    // The pictures show the whole screen, so this window has to go before the login dialog comes
    // up.
    window.hide();
    list->Close();

    QString shown;
    // Queued before the prompt is called, because that call blocks until the dialog closes. The
    // captured references stay valid, since the prompt returns within this test.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TFOLogin *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // The timer can fire before the window system has shown the dialog.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClicks(dialog->EDPW, QStringLiteral("geheim"));
        saveScreen(QStringLiteral("login.png"));
        dialog->EDUser->EditControl()->setFocus();
        dialog->EDUser->DropDown();
        saveScreen(QStringLiteral("login-users.png"));
        dialog->EDUser->CloseUp(false);
        // Ends the modal loop, so that the prompt below returns; its answer is dropped.
        dialog->reject();
    });
    loginDialogPrompt()(LoginRequest{database.path(),
                                     {QStringLiteral("MEISTER"), QStringLiteral("GESELLE"),
                                      QStringLiteral("LAPTOP"), QStringLiteral("Jürgen Öller")},
                                     QStringLiteral("GESELLE")});
}

TEST(Screenshots, JournalWindow)
{
    if (screenshotFolder().isEmpty())
        GTEST_SKIP() << "TOLVANE_SCREENSHOTS is not set";

    TestDatabase database(300);
    // Objects with an occupant and without parties of their own.
    QStringList numbers;
    // The first number becomes the target of each conversion, the other four are the sources.
    for (const QStringList &row : database.sql().rows(QStringLiteral(
             "SELECT TRIM(O.Nummer) FROM Objekt O JOIN Person P ON O.Bewohner = P.ID "
             "WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) ORDER BY O.ID ROWS 5")))
        numbers << row[0];
    ASSERT_EQ(numbers.size(), 5);
    database.closeSql();
    MessageRecorder messages;
    TMM mm;
    TDMDBConnect connection;
    ASSERT_TRUE(database.open(connection));
    std::unique_ptr<TDMObjektAlsTolvane> module(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    // Passes on the source's own address except for the door, which the caller sets. The sources
    // all go into numbers[0], so the doors 11 to 14 keep them apart. A failed ASSERT leaves only
    // the lambda.
    auto convert = [&](int source, const QString &door) {
        QString hausNr, stiege, geschoss, tuer;
        int lfdNr = 0;
        module->ReadSourceAddress(numbers[source], hausNr, stiege, geschoss, tuer, lfdNr);
        const TConversionOutcome outcome =
            module->ConvertToParty(numbers[source], numbers[0], stiege, geschoss, door, lfdNr);
        ASSERT_TRUE(outcome.Done) << outcome.Message.toStdString();
    };

    // Two saves written, then one while the file stands on a full disk.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Umwandlungsjournal.csv"));
    ConversionJournal journal(file);
    convert(1, QStringLiteral("11"));
    convert(2, QStringLiteral("12"));
    ASSERT_TRUE(module->SaveConversions(journal));
    convert(3, QStringLiteral("13"));
    ASSERT_TRUE(module->SaveConversions(journal));
    // The written journal is moved aside and a link to /dev/full takes its place. On Linux a write
    // to that device fails with no space left, so the next save must return false.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".bak")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), file));
    convert(4, QStringLiteral("14"));
    ASSERT_FALSE(module->SaveConversions(journal));
    // Removes the link, not the device, and frees the name for the written journal.
    QFile::remove(file);
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".bak"), file));

    TFOJournal window(journal);
    window.move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The two good saves carry 2 + 1 conversions. The fourth row is the conversion whose save
    // failed: the restored file cannot hold it, so it comes from the journal object.
    EXPECT_EQ(window.GridJournal->rowCount(), 4);
    saveScreen(QStringLiteral("journal.png"));
    window.hide();
}

TEST(Screenshots, JournalRevert)
{
    if (screenshotFolder().isEmpty())
        GTEST_SKIP() << "TOLVANE_SCREENSHOTS is not set";

    TestDatabase database(300);
    // Objects with an occupant, without parties, with chimneys and appliances.
    QStringList numbers;
    // One target and two sources are needed, hence three rows.
    for (const QStringList &row : database.sql().rows(QStringLiteral(
             "SELECT TRIM(O.Nummer) FROM Objekt O JOIN Person P ON O.Bewohner = P.ID "
             "WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) "
             "AND EXISTS (SELECT * FROM Rauchfang WHERE Objekt = O.Nummer) ORDER BY O.ID ROWS 3")))
        numbers << row[0];
    ASSERT_EQ(numbers.size(), 3);
    database.closeSql();
    MessageRecorder messages;
    TMM mm;
    TDMDBConnect connection;
    ASSERT_TRUE(database.open(connection));
    std::unique_ptr<TDMObjektAlsTolvane> module(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    QTemporaryDir folder;
    ConversionJournal journal(folder.filePath(QStringLiteral("Umwandlungsjournal.csv")));
    // Saving inside the loop gives each conversion a save of its own. The door is the source's own
    // here, not one set by the test.
    for (int source : {1, 2}) {
        QString hausNr, stiege, geschoss, tuer;
        int lfdNr = 0;
        module->ReadSourceAddress(numbers[source], hausNr, stiege, geschoss, tuer, lfdNr);
        const TConversionOutcome outcome =
            module->ConvertToParty(numbers[source], numbers[0], stiege, geschoss, tuer, lfdNr);
        ASSERT_TRUE(outcome.Done) << outcome.Message.toStdString();
        ASSERT_TRUE(module->SaveConversions(journal));
    }

    // Unlike in the test above, the window also gets the module, whose conversions it is to
    // revert.
    TFOJournal window(journal, nullptr, module.get());
    window.move(20, 20);
    window.resize(1100, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Rows count from 0, so this picks the second one. The pause lets the window react before the
    // button is checked; if the button is disabled, the text of LblRevert goes into the failure
    // message.
    window.GridJournal->setCurrentCell(1, 3);
    QTest::qWait(100);
    EXPECT_TRUE(window.BtnRevert->isEnabled()) << window.LblRevert->text().toStdString();
    saveScreen(QStringLiteral("journal-revert.png"));
    window.BtnRevert->click();
    QTest::qWait(100);
    saveScreen(QStringLiteral("journal-reverted.png"));
    window.hide();
    // Drops whatever the module's transaction still holds before the module and the connection are
    // destroyed.
    module->Transaction->Rollback();
}
