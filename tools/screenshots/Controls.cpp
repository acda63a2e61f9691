/*
 * Takes pictures of single controls, the login window and the conversion journal, working on
 * throwaway copies of a database. shootControls runs three blocks, each with a Scene of its own
 * that copies the file, connects to it and creates the conversion module. The shoot functions
 * build a window on that module or its journal, bring it into the wanted state and hand over to
 * savePicture. Scene::open must have succeeded before the module is used. Failures go to stderr,
 * and those returned as false end up as exit code 1.
 */
#include "Screenshots.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "db/QXDatabase.h"
#include "forms/FormJournal.h"
#include "forms/FormLogin.h"
#include "forms/FormVater.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Returning false lets callers write "return fail(...)". The login code ignores the result, so its
// failures are printed but leave the exit code alone.
bool fail(const char *what)
{
    std::fprintf(stderr, "screenshots of the controls: %s\n", what);
    return false;
}

// A copy of the database of its own, connected as SYSDBA, with the
// conversion module: every set of pictures starts from the same rows.
class Scene
{
    QTemporaryDir m_dir; // goes last, with the file

public:
    bool open(const QString &database)
    {
        const QString copy = m_dir.filePath(QStringLiteral("tarvelo.fdb"));
        // QFile::copy never overwrites; the fresh temporary directory guarantees that the name is
        // free.
        if (!QFile::copy(database, copy))
            return fail("the database could not be copied");
        connection.DB->SetDBName(copy);
        connection.DB->DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
        if (!connection.OpenConnection())
            return fail("the database could not be opened");
        // Created only once the connection is open. When open returns false the module is still
        // null, so callers chain with && before they dereference it.
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
        return true;
    }
    QString path() const { return connection.DB->DBName(); }

    // Numbers of objects that have an occupant and no parties of their own
    // and meet `condition`, at most `count`.
    QStringList objectsToConvert(int count, const QString &condition = QStringLiteral("1 = 1"))
    {
        // The condition goes into the SQL as text: it may refer to the aliases O and P, and must
        // not contain a percent sign followed by a digit, which the second arg would take for its
        // place marker. The inner join drops objects without an occupant, and the order by ID
        // gives the same objects on every fresh copy. Fewer than count may come back, so callers
        // check the size.
        TQXDataSet rows;
        rows.SetDatabase(connection.DB);
        rows.SetTransaction(connection.Transaction);
        rows.SetSelectSQL(QStringLiteral("SELECT TRIM(O.Nummer) AS NUMMER FROM Objekt O "
                                         "JOIN Person P ON O.Bewohner = P.ID "
                                         "WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) "
                                         "AND %1 ORDER BY O.ID ROWS %2")
                              .arg(condition)
                              .arg(count));
        QStringList numbers;
        rows.Open();
        for (rows.First(); !rows.Eof(); rows.Next())
            numbers << rows.FieldByName(QStringLiteral("NUMMER"))->AsString();
        rows.Close();
        return numbers;
    }

    // Converts the object `source` into a party of `target` behind `door`
    // (its own door when empty).
    bool convert(const QString &source, const QString &target, const QString &door = QString())
    {
        QString hausNr, stiege, geschoss, tuer;
        int lfdNr = 0;
        module->ReadSourceAddress(source, hausNr, stiege, geschoss, tuer, lfdNr);
        // The party keeps the staircase, floor and running number read from the source; only the
        // door can be replaced. The house number is read but not passed on.
        return module->ConvertToParty(source, target, stiege, geschoss, door.isEmpty() ? tuer : door, lfdNr)
            .Done;
    }

    TDMDBConnect connection;
    // Declared after the connection and therefore destroyed before it; the directory with the
    // database file follows last.
    std::unique_ptr<TDMObjektAlsTolvane> module;
};

// The controls in a form of their own over the demo objects: as they stand,
// a lookup edit with its drop-down open, a combo box with its list open.
bool shootControlWindow(TDMObjektAlsTolvane &module, const QString &folder)
{
    TQXDataSet *list = module.TAQuellListe;
    list->Open();
    TQXDataSource source;
    source.SetDataSet(list);

    // Declared after the data source, so the window and the edits it owns are gone before the
    // source they were given.
    TFOVater window(QStringLiteral("FOSteuerelemente"));
    window.setWindowTitle(QStringLiteral("Steuerelemente"));
    auto *layout = new QFormLayout(&window);
    auto *number = new TQXLookupEdit(&window);
    number->LookupField = QStringLiteral("NUMMER");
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
    // Items count from zero: index 1 is "Überprüfung", the same text that is set next.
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
    // Focus and typed keys need an active window.
    if (!QTest::qWaitForWindowActive(&window))
        return fail("the window did not become active");
    floatEdit->setFocus();
    // With nullptr savePicture takes the whole screen instead of one widget, so open drop-downs
    // are in the picture too.
    savePicture(nullptr, folder, QStringLiteral("controls"));
    number->EditControl()->setFocus();
    // With everything selected, the typed "b" replaces the text instead of being added to it.
    number->EditControl()->selectAll();
    QTest::keyClicks(number->EditControl(), QStringLiteral("b"));
    QTest::keyClick(number->EditControl(), Qt::Key_Down);
    savePicture(nullptr, folder, QStringLiteral("controls-lookup"));
    // The key goes to the grid of the drop-down, which must be closed before the combo box opens
    // its list for the next picture.
    QTest::keyClick(number->Grid(), Qt::Key_Escape);

    combo->EditControl()->setFocus();
    combo->DropDown();
    savePicture(nullptr, folder, QStringLiteral("controls-combo"));
    combo->CloseUp(false);
    window.hide();
    list->Close();
    return true;
}

// The login window with a password typed, then with its list of users open;
// cancelled.
void shootLogin(const QString &database, const QString &folder)
{
    // The dialog below blocks until it is closed, so its operation is queued beforehand and runs
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [folder] {
        auto *dialog = qobject_cast<TFOLogin *>(QApplication::activeModalWidget());
        if (!dialog) {
            fail("the login window is not shown");
            return;
        }
        // Only reported, without returning: the code must still reach reject, or the dialog would
        // stay open.
        if (!QTest::qWaitForWindowExposed(dialog))
            fail("the login window is not exposed");
        QTest::keyClicks(dialog->EDPW, QStringLiteral("geheim"));
        savePicture(nullptr, folder, QStringLiteral("login"));
        dialog->EDUser->EditControl()->setFocus();
        dialog->EDUser->DropDown();
        savePicture(nullptr, folder, QStringLiteral("login-users"));
        dialog->EDUser->CloseUp(false);
        dialog->reject();
    });
    loginDialogPrompt()(LoginRequest{database,
                                     {QStringLiteral("MEISTER"), QStringLiteral("GESELLE"),
                                      QStringLiteral("LAPTOP"), QStringLiteral("Jürgen Öller")},
                                     QStringLiteral("GESELLE")});
}

// The journal window after two saves written and one that failed on a full
// disk.
bool shootJournal(Scene &scene, const QString &folder)
{
    const QStringList numbers = scene.objectsToConvert(5);
    if (numbers.size() < 5)
        return fail("the database has too few objects to convert");
    TDMObjektAlsTolvane &module = *scene.module;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Umwandlungsjournal.csv"));
    ConversionJournal journal(file);
    const QString kept = file + QStringLiteral(".bak");
    // The order matters, and the first failure ends the chain. Sources 1 and 2 go into the first
    // save, source 3 into the second. Then the journal file is moved aside and a link to /dev/full
    // takes its place, a device on which every write fails for lack of space. Source 4 is
    // converted last, so that the third save has something to write.
    if (!scene.convert(numbers[1], numbers[0], QStringLiteral("11"))
        || !scene.convert(numbers[2], numbers[0], QStringLiteral("12")) || !module.SaveConversions(journal)
        || !scene.convert(numbers[3], numbers[0], QStringLiteral("13")) || !module.SaveConversions(journal)
        || !QFile::rename(file, kept) || !QFile::link(QStringLiteral("/dev/full"), file)
        || !scene.convert(numbers[4], numbers[0], QStringLiteral("14")))
        return fail("the conversions for the journal failed");
    module.SaveConversions(journal); // fails on the full disk: the journal tells so
    // Removes the link, not the device. The name must be free again because QFile::rename does not
    // overwrite.
    QFile::remove(file);
    if (!QFile::rename(kept, file))
        return fail("the journal could not be put back");

    TFOJournal window(journal);
    window.move(20, 20);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the journal window is not shown");
    savePicture(nullptr, folder, QStringLiteral("journal"));
    window.hide();
    return true;
}

// The journal window with a saved conversion chosen to be taken back, then
// once it was taken back (and that rolled back again).
bool shootJournalRevert(Scene &scene, const QString &folder)
{
    const QStringList numbers =
        scene.objectsToConvert(3, QStringLiteral("EXISTS (SELECT * FROM Rauchfang WHERE Objekt = O.Nummer)"));
    if (numbers.size() < 3)
        return fail("the database has too few objects with chimneys to convert");
    QTemporaryDir dir;
    ConversionJournal journal(dir.filePath(QStringLiteral("Umwandlungsjournal.csv")));
    // Saving inside the loop gives two separate saves, one for each source; both sources keep
    // their own doors.
    for (int source : {1, 2})
        if (!scene.convert(numbers[source], numbers[0]) || !scene.module->SaveConversions(journal))
            return fail("the conversions for the journal failed");

    // Unlike in shootJournal the window also gets the module whose conversions are to be taken
    // back.
    TFOJournal window(journal, nullptr, scene.module.get());
    window.move(20, 20);
    window.resize(1100, 520);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the journal window is not shown");
    // Row and column count from zero, so this is the second row. The wait lets the event loop run
    // before the button is looked at.
    window.GridJournal->setCurrentCell(1, 3);
    QTest::qWait(100);
    // Not treated as a failure: clicking a disabled button does nothing, both pictures are still
    // taken, and the message tells why they look alike.
    if (!window.BtnRevert->isEnabled())
        std::fprintf(stderr, "the conversion cannot be taken back: %s\n",
                     qPrintable(window.LblRevert->text()));
    savePicture(nullptr, folder, QStringLiteral("journal-revert"));
    window.BtnRevert->click();
    QTest::qWait(100);
    savePicture(nullptr, folder, QStringLiteral("journal-reverted"));
    window.hide();
    scene.module->Transaction->Rollback();
    return true;
}

} // namespace

int shootControls(const QString &database, const QString &folder)
{
    QDir().mkpath(folder);
    // Comes before any window is built, because only QLocale objects constructed afterwards take
    // the new default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria)); // the suite's users' locale
    TMM mm;
    bool shot = true;
    {
        // The braces end the scene's life, so its connection and its copy are gone before the next
        // block makes its own.
        Scene scene;
        shot = scene.open(database) && shootControlWindow(*scene.module, folder);
        if (shot)
            shootLogin(scene.path(), folder);
    }
    {
        Scene scene;
        // The old value stands last so that this block runs even after a failure in the first one,
        // yet cannot hide it: true && true && false stays false.
        shot = scene.open(database) && shootJournal(scene, folder) && shot;
    }
    {
        Scene scene;
        shot = scene.open(database) && shootJournalRevert(scene, folder) && shot;
    }
    return shot ? 0 : 1;
}
