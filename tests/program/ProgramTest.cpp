// The whole program driven through its window: configuration, login, the
// converter window on a small suite database, conversions, saving,
// discarding, closing and the end of the program.

#include "../connection/StartupEnvironment.h"
#include "../conversion/ConversionFixture.h"

#include "ConverterControls.h"
#include "FirebirdServer.h"
#include "OtherWorkstation.h"

#include "app/ContainerTolvane.h"
#include "connection/Daten.h"
#include "connection/LoginPrompt.h"
#include "controls/Application.h"
#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXField.h"
#include "db/QXTransaction.h"
#include "errors/DatabaseErrorTexts.h"
#include "forms/FormAlsParteiAnlegen.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormJournal.h"
#include "forms/FormKonverter.h"
#include "forms/FormListe.h"
#include "modulebase/DataErrorHandling.h"
#include "options/Options.h"
#include "platform/MessageBox.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

const QString userKey = QStringLiteral("Software\\Tarvelo\\Version\\2.0\\");

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.writeApplicationIni();
        configFolder = env.registerConfiguration(QStringLiteral("Demo"));
        RegistryHive::user().writeString(userKey, QStringLiteral("Land"), QStringLiteral("0"));
        ClearOptions();
        database = std::make_unique<TestDatabase>();
        database->sql().execute(fixtureRows());
        writeConfiguration(database->path(), QStringLiteral("MEISTER"), password);
        previousPrompt = setLoginPrompt([](const LoginRequest &) { return std::optional<LoginAnswer>(); });
    }
    void TearDown() override
    {
        end();
        setLoginPrompt(previousPrompt);
        ClearOptions();
    }

    void writeConfiguration(const QString &databaseName, const QString &user, const QString &userPassword)
    {
        StartupEnvironment::writeText(
            configFolder + QStringLiteral("Tarvelo.ini"),
            QStringLiteral("[Einstellungen]\r\nDATENBANK=%1\r\nUSERNAME=%2\r\nPASSWORT=%3\r\n"
                           "ROLLE=ROLLE_MEISTER\r\n")
                .arg(databaseName, user, userPassword));
    }

    // The program's entry up to its message loop, and the window's lists read
    // unless `waitForLists` is false.
    void start(bool waitForLists = true)
    {
        application = std::make_unique<Application>();
        controller = application->create<TCTTolvane>();
        controller->Start();
        QElapsedTimer clock;
        clock.start();
        while (waitForLists && FOKonverter && FOKonverter->ListsLoading() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The program's entry after its message loop.
    void end()
    {
        if (!application)
            return;
        controller->Shutdown();
        application->freeAll();
        application.reset();
    }

    TFOKonverter &window() { return *FOKonverter; }
    ConverterControls ui() { return ConverterControls(FOKonverter); }
    TDMObjektAlsTolvane &module() { return *FOKonverter->Module(); }
    QString sourceNumber() { return module().TAQuellListe->FieldByName("NUMMER")->AsString(); }
    QStringList proposal()
    {
        const ConverterControls w = ui();
        return {w.EDHausNr->text(), w.EDStiege->text(), w.EDGeschoss->text(), w.EDTuer->text(),
                w.EDLfdNr->text()};
    }
    // Column values of the source list, all rows.
    QStringList listed(TQXDataSet *dataSet, const char *field)
    {
        QStringList result;
        const int row = dataSet->RecNo();
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
            result << dataSet->FieldByName(QLatin1String(field))->AsString();
        dataSet->SetRecNo(row);
        return result;
    }
    // What another attachment sees.
    QString committed(const QString &select) { return database->sql().value(select); }

    void type(TQXLookupEdit *edit, const QString &text)
    {
        edit->EditControl()->setFocus();
        edit->EditControl()->selectAll();
        QTest::keyClicks(edit->EditControl(), text);
    }
    void convert(const QString &source, const QString &target, const QString &door)
    {
        type(ui().EDVonObj, source);
        type(ui().EDZielObjekt, target);
        ui().EDTuer->setText(door);
        ui().BtnOk->click();
    }

    QString password = QStringLiteral("geheim");
    StartupEnvironment env;
    QString configFolder;
    std::unique_ptr<TestDatabase> database;
    MessageRecorder messages;
    std::unique_ptr<Application> application;
    TCTTolvane *controller = nullptr;
    LoginPrompt previousPrompt;
};

TEST_F(ProgramTest, ConvertsThroughTheWindowSavesWithF2AndDiscardsWithTheToolButton)
{
    start();
    ASSERT_TRUE(FOKonverter) << messages.texts().join('|').toStdString();
    ASSERT_TRUE(FOHilfeKonverter);
    EXPECT_TRUE(DM && DMErrorHandling && MMTarvelo);
    EXPECT_EQ(application->mainWindow(), FOKonverter);
    EXPECT_FALSE(FOHilfeKonverter->isVisible());
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    ui().EDVonObj->EditControl()->setFocus();

    // The first source row proposes the new party's values.
    EXPECT_EQ(sourceNumber(), "S07");
    EXPECT_EQ(proposal(), (QStringList{"12", "", "2", "5", "7"}));
    EXPECT_FALSE(ui().TBSave->isEnabled());

    // F4 and F3 move the source list and refill the proposal.
    QTest::keyClick(ui().EDVonObj->EditControl(), Qt::Key_F4);
    EXPECT_EQ(sourceNumber(), "T01");
    EXPECT_EQ(proposal(), (QStringList{"3", "", "", "1", "1"}));
    ui().EDStiege->setText("typed");
    QTest::keyClick(ui().EDVonObj->EditControl(), Qt::Key_F3);
    EXPECT_EQ(sourceNumber(), "S07");
    EXPECT_EQ(proposal(), (QStringList{"12", "", "2", "5", "7"}));

    // An empty door is refused before the database is touched.
    ui().EDTuer->clear();
    ui().BtnOk->click();
    EXPECT_EQ(messages.texts(), QStringList{"Türnummer muß angegeben werden"});
    EXPECT_FALSE(module().HasPendingUpdates());
    messages.clear();
    // So is a running number that is no whole number.
    ui().EDTuer->setText("5");
    ui().EDLfdNr->setText("7a");
    ui().BtnOk->click();
    EXPECT_EQ(messages.texts(), QStringList{"LfdNr.: '7a' ist kein gültiger Integerwert"});
    EXPECT_FALSE(module().HasPendingUpdates());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "1");
    ui().EDLfdNr->setText("7");
    messages.clear();

    // A conversion typed into the lookup edits and run with OK; the lists
    // are not read again for it.
    QSignalSpy sourceReads(module().TAQuellListe, &TQXDataSet::reset);
    QSignalSpy targetReads(module().TAZielListe, &TQXDataSet::reset);
    convert("S07", "T01", "9");
    EXPECT_EQ(sourceReads.count() + targetReads.count(), 0);
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"T01", "X11"}));
    EXPECT_EQ(listed(module().TAZielListe, "NUMMER"), (QStringList{"T01", "X11"}));
    EXPECT_EQ(sourceNumber(), "T01");
    EXPECT_EQ(module().TAZielListe->FieldByName("NUMMER")->AsString(), "T01");
    EXPECT_TRUE(listed(module().TAWohnung, "WGSNR").contains("9"));
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "1");

    // F2 makes it permanent.
    ui().EDTuer->setFocus();
    QTest::keyClick(ui().EDTuer, Qt::Key_F2);
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "0");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PARTEI WHERE OBJEKT = 'T01' AND WGSNR = '9'"), "1");

    // A second conversion, discarded with the tool button.
    convert("X11", "T01", "10");
    EXPECT_TRUE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), QStringList{"T01"});
    ui().TBCancel->click();
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"T01", "X11"}));
    EXPECT_FALSE(listed(module().TAWohnung, "WGSNR").contains("10"));
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'X11'"), "1");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(ProgramTest, CtrlZUndoesDownToTheLastSaveAndEverySavedConversionIsJournaled)
{
    start();
    ASSERT_TRUE(FOKonverter);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const QString journalFile = window().Journal().fileName();
    auto journalLines = [&] {
        QFile file(journalFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromLatin1(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    };
    EXPECT_FALSE(ui().TBUndo->isEnabled());

    convert("S07", "T01", "9");
    EXPECT_TRUE(ui().TBUndo->isEnabled());
    ui().EDTuer->setFocus();
    QTest::keyClick(ui().EDTuer, Qt::Key_F2);
    EXPECT_FALSE(ui().TBUndo->isEnabled());
    ASSERT_EQ(journalLines().size(), 2);

    // Two more, undone with Ctrl+Z one by one; the lists follow. (In a text
    // field with typing to undo Ctrl+Z is the field's; in the grid the
    // window's.)
    convert("X11", "T01", "10");
    ASSERT_TRUE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), QStringList{"T01"});
    ui().DBGrid1->setFocus();
    QTest::keyClick(ui().DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    // The next conversion starts at the source number: typing replaces it.
    EXPECT_EQ(QApplication::focusWidget(), ui().EDVonObj->EditControl());
    EXPECT_EQ(ui().EDVonObj->EditControl()->selectedText(), "X11");
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"T01", "X11"}));
    EXPECT_EQ(sourceNumber(), "X11");
    EXPECT_FALSE(listed(module().TAWohnung, "WGSNR").contains("10"));
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_FALSE(ui().TBUndo->isEnabled());
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    // Nothing unsaved left: the saved conversion stays; neither Ctrl+Z nor
    // the button reaches it, and the module refuses.
    EXPECT_FALSE(ui().ActUndo->isEnabled());
    ui().DBGrid1->setFocus();
    QTest::keyClick(ui().DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_FALSE(module().UndoLastConversion());
    EXPECT_EQ(messages.texts(), QStringList{TDMObjektAlsTolvane::NothingToUndoMessage});
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "0");
    messages.clear();

    // Converted again and saved through the prompt on closing.
    convert("X11", "T01", "11");
    TFOJournal journalWindow(window().Journal(), &window());
    messages.answer(MsgResult::Yes);
    window().close();
    EXPECT_EQ(messages.texts(), QStringList{"Änderungen speichern ?"});
    const QStringList lines = journalLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(";S07;T01;") && lines[1].contains(";9;")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(";X11;T01;") && lines[2].contains(";11;")) << lines[2].toStdString();

    // The journal window lists the entries newest first.
    journalWindow.LoadEntries();
    ASSERT_EQ(journalWindow.GridJournal->rowCount(), 2);
    EXPECT_EQ(journalWindow.GridJournal->item(0, 3)->text(), "X11");
    EXPECT_EQ(journalWindow.GridJournal->item(1, 3)->text(), "S07");
    EXPECT_EQ(journalWindow.GridJournal->item(1, 2)->text(), "MEISTER");
}

// Ctrl+Z in an entry field is the field's while it has typing to undo, else
// the window's: it takes back the newest conversion, also in the fields the
// clerk typed in before the conversion.
TEST_F(ProgramTest, CtrlZInAFieldUndoesItsTypingElseTheNewestConversion)
{
    start();
    ASSERT_TRUE(FOKonverter);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    convert("X11", "T01", "10");
    ASSERT_TRUE(ui().TBSave->isEnabled()) << messages.texts().join('|').toStdString();
    QLineEdit *door = ui().EDTuer;
    door->setFocus();
    door->end(false);
    const QString typedBefore = door->text();
    QTest::keyClicks(door, "7");
    QTest::keyClick(door, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(door->text(), typedBefore);
    EXPECT_TRUE(ui().TBSave->isEnabled());
    QTest::keyClick(door, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_TRUE(listed(module().TAQuellListe, "NUMMER").contains("X11"));

    // The source number, typed before the conversion, has the keys after it.
    convert("X11", "T01", "10");
    ASSERT_TRUE(ui().TBSave->isEnabled()) << messages.texts().join('|').toStdString();
    ASSERT_EQ(QApplication::focusWidget(), ui().EDVonObj->EditControl());
    QTest::keyClick(ui().EDVonObj->EditControl(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(sourceNumber(), "X11");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(ProgramTest, AListIsConvertedRowByRowIntoThePendingWorkOfTheWindow)
{
    start();
    ASSERT_TRUE(FOKonverter) << messages.texts().join('|').toStdString();
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const QString list = env.path("liste.csv");
    StartupEnvironment::writeText(list, "QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\n"
                                        "S07;T01;9;;2;7\r\n"
                                        "T01;T01;1;;;1\r\n"
                                        "X11;T01;10;;;\r\n");
    EXPECT_TRUE(namesListColumns(list));
    const QList<ListRow> rows = window().ConvertList(list);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].Converted);
    EXPECT_FALSE(rows[1].Converted);
    EXPECT_EQ(rows[1].Message, "Zielobjekt muss sich von Quellobjekt unterscheiden!");
    EXPECT_TRUE(rows[2].Converted) << rows[2].Message.toStdString();
    // A row's messages belong to the row, not to message boxes.
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(module().PendingConversions().size(), 2);
    EXPECT_TRUE(ui().TBSave->isEnabled());
    EXPECT_TRUE(ui().TBUndo->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), QStringList{"T01"});
    EXPECT_EQ(module().TAZielListe->FieldByName("NUMMER")->AsString(), "T01");
    EXPECT_EQ(listed(module().TAWohnung, "WGSNR"), (QStringList{"1", "9", "10"}));
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER IN ('S07', 'X11')"), "2");

    TFOListe result(list, rows, &window());
    EXPECT_EQ(result.LblSummary->text().section(u'\n', 0, 0), "2 Zeilen umgewandelt, 1 fehlgeschlagen.");
    ASSERT_EQ(result.GridRows->rowCount(), 3);
    EXPECT_EQ(result.GridRows->item(0, 8)->text(), QString::number(rows[0].PartyID));
    EXPECT_EQ(result.GridRows->item(1, 7)->text(), rows[1].Message);
    EXPECT_EQ(result.GridRows->item(1, 7)->foreground().color(), QColor(Qt::darkRed));

    // The list is one step for Ctrl+Z: it takes back all its rows.
    window().activateWindow(); // again, after the progress window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    ui().DBGrid1->setFocus();
    QTest::keyClick(ui().DBGrid1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"S07", "T01", "X11"}));
    EXPECT_TRUE(module().PendingConversions().isEmpty());
    EXPECT_FALSE(ui().TBUndo->isEnabled());
    EXPECT_FALSE(ui().TBSave->isEnabled());
    // Converted again, F2 saves it.
    StartupEnvironment::writeText(list, "QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\nS07;T01;9;;2;7\r\n");
    ASSERT_EQ(window().ConvertList(list).size(), 1);
    ui().EDTuer->setFocus();
    QTest::keyClick(ui().EDTuer, Qt::Key_F2);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "0");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'X11'"), "1");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PARTEI WHERE OBJEKT = 'T01' AND WGSNR = '9'"), "1");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();

    // "Abbrechen" in the progress window takes back the rows of this list,
    // and only them.
    StartupEnvironment::writeText(list, "QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\nX11;T01;10;;;\r\n"
                                        "T01;X11;7;;;\r\n");
    QTimer::singleShot(0, &window(), [this] {
        if (auto *progress = window().findChild<QProgressDialog *>())
            progress->cancel();
    });
    EXPECT_TRUE(window().ConvertList(list).isEmpty());
    EXPECT_EQ(messages.texts(),
              QStringList{"Abgebrochen: die Umwandlungen dieser Liste wurden zurückgenommen."});
    messages.clear();
    EXPECT_TRUE(module().PendingConversions().isEmpty());
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"T01", "X11"}));
    // Nothing of it is left to save (the button is off; the module saves
    // what its transaction holds).
    module().SaveConversions(window().Journal());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'X11'"), "1");

    // A list that cannot be read is refused whole, with its message.
    StartupEnvironment::writeText(list, "QUELLE;TUER\r\nX11;10\r\n");
    EXPECT_FALSE(namesListColumns(list));
    EXPECT_TRUE(window().ConvertList(list).isEmpty());
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Datei \"%1\", Zeile 1: Die Spalte ZIEL fehlt.").arg(list)});
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'X11'"), "1");
    messages.clear();

    // A customer's own columns, mapped by an import configuration.
    StartupEnvironment::writeText(list, "Alt;Neu;Wohnung\r\nX11;T01;10\r\n");
    const QString config = env.path("kunde.cfg");
    StartupEnvironment::writeText(config, "alt = QUELLE;\r\nneu = ZIEL;\r\nwohnung = TUER;\r\n");
    EXPECT_FALSE(namesListColumns(list));
    const QList<ListRow> mapped = window().ConvertList(list, config);
    ASSERT_EQ(mapped.size(), 1);
    EXPECT_TRUE(mapped[0].Converted) << mapped[0].Message.toStdString();
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), QStringList{"T01"});
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(ProgramTest, ClosingWithPendingWorkAsksWhetherToSave)
{
    struct Case
    {
        MsgResult answer;
        bool closed;
        const char *sourcesLeft;
    };
    for (const Case &c : {Case{MsgResult::Cancel, false, "1"}, Case{MsgResult::No, true, "1"},
                          Case{MsgResult::Yes, true, "0"}}) {
        SCOPED_TRACE(int(c.answer));
        start();
        ASSERT_TRUE(FOKonverter);
        window().show();
        convert("S07", "T01", "9");
        ASSERT_TRUE(ui().TBSave->isEnabled());
        messages.clear();
        messages.answer(c.answer);
        window().close();
        EXPECT_EQ(messages.texts(), QStringList{"Änderungen speichern ?"});
        EXPECT_EQ(messages.messages().value(0).buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(window().isVisible(), !c.closed);
        EXPECT_EQ(ui().TBSave->isEnabled(), !c.closed);
        if (!c.closed) {
            // Discarded here so that the next case starts from the same rows.
            ui().ActDiscard->trigger();
        }
        end();
        EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), c.sourcesLeft);
    }
}

// Hears how the window's transaction ends and whether DM was connected then.
struct EndWatcher : QXTransactionUser
{
    QStringList ends;
    void transactionEnding(bool commit) override
    {
        ends << QString::fromLatin1(commit ? "commit" : "rollback")
                    + QString::fromLatin1(DM && DM->DB->Connected() ? " while connected"
                                                                    : " after disconnect");
    }
    void transactionEnded() override {}
};

// The program ended without the save prompt (a signal, the session's end):
// what nobody confirmed is rolled back, while DM is still connected; what was
// saved stays, and is in the journal.
TEST_F(ProgramTest, UnsavedWorkIsRolledBackAtTheEndAndSavedWorkStays)
{
    start();
    ASSERT_TRUE(FOKonverter);
    convert("S07", "T01", "9");
    ui().ActSave->trigger();
    ASSERT_EQ(window().Journal().unwritten(), QList<TConversionRecord>{});
    convert("X11", "T01", "8");
    ASSERT_TRUE(module().HasPendingUpdates());
    EndWatcher watcher;
    TQXTransaction *transaction = module().Transaction;
    transaction->addUser(&watcher);
    controller->Shutdown();
    transaction->removeUser(&watcher);
    EXPECT_EQ(watcher.ends, QStringList{"rollback while connected"});
    EXPECT_FALSE(DM->DB->Connected());
    end();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER IN ('S07', 'X11')"), "1");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PARTEI WHERE WGSNR = '9'"), "1");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PARTEI WHERE WGSNR = '8'"), "0");
}

TEST_F(ProgramTest, TheLeftPanelsWidthAndThePartyGridsHeightComeBack)
{
    start();
    ASSERT_TRUE(FOKonverter);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    ui().Splitter1->setSizes({320, ui().Splitter1->width() - 320});
    ui().Splitter2->setSizes({ui().Splitter2->height() - 210, 210});
    window().close();
    end();

    start();
    ASSERT_TRUE(FOKonverter);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui().Panel3->width(), 320);
    EXPECT_EQ(ui().DBGrid3->height(), 210);
}

TEST_F(ProgramTest, ACancelledLoginEndsWithoutAWindow)
{
    password.clear();
    SetUp();
    start();
    EXPECT_FALSE(FOKonverter);
    EXPECT_FALSE(application->mainWindow());
    EXPECT_TRUE(DM);
    EXPECT_EQ(application->run(), 0);
    end();
    EXPECT_FALSE(DM);
    EXPECT_FALSE(DMErrorHandling);
    EXPECT_FALSE(MMTarvelo);
}

TEST_F(ProgramTest, TheDialogConvertsTheCurrentSourceAndTheHelpShowsTheVersion)
{
    start();
    ASSERT_TRUE(FOKonverter);
    TFOAlsParteiAnlegen dialog(&window());
    dialog.SetModule(&module());
    dialog.LoadSource(module().TAQuellListe);
    EXPECT_EQ(dialog.SourceNumber(), "S07");
    EXPECT_EQ(dialog.EDTuer->text(), "5");
    int converted = 0;
    dialog.OnConverted = [&](QObject *) { ++converted; };
    // F4 in the dialog on the screen moves its target list.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.EDTuer->setFocus();
    QTest::keyClick(dialog.EDTuer, Qt::Key_F4);
    EXPECT_EQ(module().TAZielListe->FieldByName("NUMMER")->AsString(), "T01");
    EXPECT_EQ(sourceNumber(), "S07");
    dialog.EDTuer->clear();
    dialog.BtnOkClick();
    EXPECT_EQ(messages.texts(), QStringList{"Türnummer muss angegeben werden!"});
    dialog.EDTuer->setText("4");
    dialog.BtnOkClick();
    EXPECT_EQ(converted, 1);
    dialog.BtnOkClick();
    EXPECT_EQ(converted, 1);
    EXPECT_TRUE(messages.texts().last().contains("Quellobjekt nicht gefunden!"));

    QTimer::singleShot(0, FOHilfeKonverter, [] { FOHilfeKonverter->BitBtn1->click(); });
    ui().ActHelp->trigger();
    EXPECT_EQ(FOHilfeKonverter->LblVersion->text(), "Version: 2.19.15");
}

// The command of the window's hidden button "Extern" opens the
// create-as-party dialog; each one goes when it is closed. (In the program's
// message loop, as the clerk has it.)
TEST_F(ProgramTest, TheHiddenButtonsDialogGoesWhenItIsClosed)
{
    start();
    ASSERT_TRUE(FOKonverter);
    // Its button's command (the hidden button itself takes no click).
    auto *command = window().findChild<QAction *>("ActTest");
    ASSERT_TRUE(command);
    QList<bool> opened;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window(), [&] {
        auto *dialog = window().findChild<TFOAlsParteiAnlegen *>();
        if (dialog && dialog->isVisible()) {
            opened.last() = true;
            dialog->BitBtn1->click();
        }
    });
    QList<qsizetype> dialogsLeft;
    QTimer::singleShot(0, &window(), [&] {
        poll.start(10);
        for (int click = 0; click < 2; ++click) {
            opened << false;
            command->trigger();
            dialogsLeft << window().findChildren<TFOAlsParteiAnlegen *>().size();
        }
        poll.stop();
        window().close();
    });
    EXPECT_EQ(application->run(), 0);
    EXPECT_EQ(opened, (QList<bool>{true, true}));
    EXPECT_EQ(dialogsLeft, (QList<qsizetype>{0, 0}));
    EXPECT_EQ(sourceNumber(), "S07");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(ProgramTest, ListsLongerThanOnePieceLoadWhileTheWindowIsShown)
{
    const int piece = TFOKonverter::listPiece;
    TFOKonverter::listPiece = 1;
    start(false);
    ASSERT_TRUE(FOKonverter);
    // Shown at once, saying that the lists are loading; no conversion yet.
    EXPECT_TRUE(window().ListsLoading());
    EXPECT_FALSE(ui().Panel1->isEnabled());
    EXPECT_FALSE(ui().TBList->isEnabled());
    window().show();
    EXPECT_TRUE(ui().LoadingText->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window().ListsLoading(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui().LoadingText->isVisible(); }));
    EXPECT_TRUE(ui().Panel1->isEnabled());
    EXPECT_TRUE(ui().TBList->isEnabled());
    EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 3);
    EXPECT_EQ(sourceNumber(), "S07");
    EXPECT_EQ(proposal(), (QStringList{"12", "", "2", "5", "7"}));

    // Discarded work: the lists are read again, the place kept.
    convert("X11", "S07", "9");
    EXPECT_EQ(sourceNumber(), "T01");
    ui().TBCancel->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window().ListsLoading(); }));
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"S07", "T01", "X11"}));
    EXPECT_EQ(sourceNumber(), "T01");
    EXPECT_EQ(module().TAZielListe->FieldByName("NUMMER")->AsString(), "S07");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    TFOKonverter::listPiece = piece;
}

TEST_F(ProgramTest, ASourceLockedByAnotherWorkstationIsRefusedWithNothingHalfDone)
{
    start();
    ASSERT_TRUE(FOKonverter);
    window().show();
    // Another workstation changes the source and has not saved yet.
    OtherWorkstation other(*database,
                           QStringLiteral("UPDATE Objekt SET Suchcode = Suchcode WHERE Nummer = 'S07'"));

    convert("S07", "T01", "9");
    EXPECT_EQ(messages.texts(), QStringList{DatabaseErrorTexts::RecordLocked});
    EXPECT_FALSE(ui().TBSave->isEnabled());
    EXPECT_EQ(listed(module().TAQuellListe, "NUMMER"), (QStringList{"S07", "T01", "X11"}));
    EXPECT_FALSE(listed(module().TAWohnung, "WGSNR").contains("9"));
    other.release();

    // Once the other workstation let go, the same conversion goes through,
    // and what is saved holds nothing of the refused try.
    messages.clear();
    convert("S07", "T01", "9");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    ui().ActSave->trigger();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PARTEI WHERE OBJEKT = 'T01' AND WGSNR = '9'"), "1");
    EXPECT_EQ(committed("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "0");
}

// The server goes away under the running program, and the clerk's next step
// is a conversion or an undo: one message, then nothing more can be done.
TEST_F(ProgramTest, ALostConnectionIsReportedOnceWithTheLossOfThePendingWork)
{
    database->sql().execute(QStringLiteral("GRANT ROLLE_MEISTER TO TOLVANE"));
    database->closeSql();
    const struct
    {
        const char *name;
        bool undo;
        QString message;
    } cases[] = {
        {"convert", false, TDMObjektAlsTolvane::ConnectionLostMessage},
        {"undo", true, TDMObjektAlsTolvane::ConnectionLostMessage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FirebirdServer server;
        server.start();
        const QString remote = server.connectionString(database->path());
        writeConfiguration(remote, server.user(), server.password());
        start();
        ASSERT_TRUE(FOKonverter) << messages.texts().join('|').toStdString();
        window().show();
        convert("S07", "T01", "9");
        ASSERT_TRUE(ui().TBSave->isEnabled()) << messages.texts().join('|').toStdString();

        server.stop();
        if (c.undo) {
            ui().TBUndo->click();
        } else {
            convert("X11", "T01", "10");
        }
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_TRUE(window().ConnectionLost());
        EXPECT_FALSE(ui().TBSave->isEnabled());
        EXPECT_FALSE(ui().TBUndo->isEnabled());
        EXPECT_FALSE(ui().TBList->isEnabled());
        EXPECT_FALSE(ui().BtnOk->isEnabled());
        // Moving through the lists, closing and ending the program add nothing.
        QTest::keyClick(ui().DBGrid1, Qt::Key_F4);
        window().close();
        EXPECT_FALSE(window().isVisible());
        end();
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        messages.clear();

        // Nothing of the unsaved conversion reached the database.
        TestConnection check(database->path());
        EXPECT_EQ(check.value("SELECT COUNT(*) FROM Objekt WHERE NUMMER = 'S07'"), "1");
        EXPECT_EQ(check.value("SELECT COUNT(*) FROM PARTEI WHERE WGSNR IN ('9', '10')"), "0");
    }
}

// A start that ends before the window has said why, and is no success: the
// program then ends with exit status 2 (its entry asks Started()).
TEST_F(ProgramTest, AStartThatEndsBeforeTheWindowSaysWhyAndIsNoSuccess)
{
    struct Case
    {
        const char *name;
        QString databaseName;
        QString user;
        int messages;
    } cases[] = {
        {"a database that is not there", database->folder() + QStringLiteral("/fehlt.fdb"), "MEISTER", 1},
        {"a client library that cannot be loaded", database->folder() + QStringLiteral("/tarvelo.gdb"),
         "MEISTER", 1},
        {"a user name too long", database->path(), QString(300, u'M'), 1},
        {"a cancelled login", database->path(), QString(), 0},
    };
    for (const Case &c : cases) {
        writeConfiguration(c.databaseName, c.user, password);
        messages.clear();
        start();
        EXPECT_FALSE(controller->Started()) << c.name;
        EXPECT_FALSE(FOKonverter) << c.name;
        EXPECT_EQ(messages.texts().size(), c.messages)
            << c.name << ": " << messages.texts().join('|').toStdString();
        end();
        StartupEnvironment::resetValues();
        ClearOptions();
    }
    writeConfiguration(database->path(), QStringLiteral("MEISTER"), password);
    messages.clear();
    start();
    EXPECT_TRUE(controller->Started()) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(FOKonverter);
}

// The error log and the journal of the program go where those of
// tolvane-batch go (programDataFolder()): DATA/ below the registered ProgPath
// when it exists, else the program's folder.
TEST_F(ProgramTest, TheErrorLogAndTheJournalShareOneFolder)
{
    struct Case
    {
        const char *name;
        QString progPath;
        bool dataFolder;
        QString expected;
    } cases[] = {
        {"nothing registered", QString(), false, env.programFolder()},
        {"ProgPath without DATA", env.path("prog"), false, env.programFolder()},
        {"ProgPath with DATA", env.path("prog"), true, env.path("prog/DATA/")},
    };
    for (const Case &c : cases) {
        if (!c.progPath.isEmpty())
            env.setProgData(QStringLiteral("ProgPath"), c.progPath);
        if (c.dataFolder) {
            ASSERT_TRUE(QDir().mkpath(c.progPath + QStringLiteral("/DATA")));
        }
        start(false);
        ASSERT_TRUE(DMErrorHandling) << c.name;
        EXPECT_EQ(DMErrorHandling->LogFileName(), c.expected + QStringLiteral("Tarvelo.log")) << c.name;
        EXPECT_EQ(ConversionJournal::defaultFileName(), c.expected + QStringLiteral("Umwandlungsjournal.csv"))
            << c.name;
        EXPECT_EQ(programDataFolder(), c.expected) << c.name;
        end();
        StartupEnvironment::resetValues();
        ClearOptions();
    }
}

TEST_F(ProgramTest, ADatabaseAnotherProgramHoldsOpenIsNamedInOneMessage)
{
    database->closeSql();
    // Another program on this machine has the file open through its own
    // embedded engine.
    QProcess other;
    other.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-user"), QStringLiteral("SYSDBA"), database->path()});
    ASSERT_TRUE(other.waitForStarted());
    other.write("SELECT 'offen' FROM RDB$DATABASE;\n");
    QByteArray answer;
    while (!answer.contains("offen") && other.waitForReadyRead(30000))
        answer += other.readAllStandardOutput();
    ASSERT_TRUE(answer.contains("offen")) << other.readAllStandardError().toStdString();

    start();
    EXPECT_FALSE(FOKonverter);
    EXPECT_EQ(messages.texts(), QStringList{TDMDBBasis::DatabaseInUseMessage.arg(database->path())});
    end();
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));

    // Once the other program has ended, the window opens.
    messages.clear();
    start();
    EXPECT_TRUE(FOKonverter) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.messages().isEmpty());
}

} // namespace
