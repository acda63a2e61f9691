#include "Screenshots.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionPreview.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "forms/FormAlsParteiAnlegen.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormKandidaten.h"
#include "forms/FormKonverter.h"
#include "forms/FormListe.h"
#include "forms/FormLogin.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// A control or command of the converter window, by its name.
template<class T>
T *converter(const char *name)
{
    return FOKonverter->findChild<T *>(QLatin1String(name));
}

// The first target into which the current source would be converted with
// renamed designations, preferring one where the conversion would succeed.
QString targetWithRenames()
{
    TDMObjektAlsTolvane *module = FOKonverter->Module();
    TQXDataSet *targets = module->TAZielListe;
    const QString source = converter<TQXLookupEdit>("EDVonObj")->Text();
    QString found;
    for (targets->First(); !targets->Eof() && targets->RecNo() < 200; targets->Next()) {
        const QString target = targets->FieldByName(QStringLiteral("NUMMER"))->AsString();
        const TConversionImpact impact = module->Preview->Read(source, target, QStringLiteral("99"), 7);
        if (impact.Renames.isEmpty())
            continue;
        if (!impact.WouldFail())
            return target;
        if (found.isEmpty())
            found = target;
    }
    return found;
}

// A small list converted in the window: three sources of the list into the
// first one, and a row that fails; then discarded.
void shootList(const QString &folder)
{
    TQXDataSet *sources = FOKonverter->Module()->TAQuellListe;
    QStringList numbers;
    for (sources->First(); !sources->Eof() && numbers.size() < 4; sources->Next())
        numbers << sources->FieldByName(QStringLiteral("NUMMER"))->AsString();
    if (numbers.size() < 4)
        return;
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("Liste.csv"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QString text = QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\n"
                                        "%2;%1;W1;;;\r\n%3;%1;W2;;;\r\n%1;%1;W3;;;\r\n%4;%1;W4;;;\r\n")
                             .arg(numbers[0], numbers[1], numbers[2], numbers[3]);
    file.write(text.toLatin1());
    file.close();
    const QList<ListRow> rows = FOKonverter->ConvertList(list);
    auto *result = new TFOListe(QStringLiteral("Liste.csv"), rows, FOKonverter);
    result->show();
    QTimer::singleShot(500, result, [result, folder] {
        savePicture(result, folder, QStringLiteral("list"));
        result->close();
        converter<QAction>("ActDiscard")->trigger();
        FOKonverter->close();
    });
}

// The window "Kandidaten" once its search is done, and the converter window
// with a flat's proposal taken over; then the list.
void shootCandidates(const QString &folder)
{
    converter<QAction>("ActCandidates")->trigger();
    TFOKandidaten *candidates = FOKonverter->Candidates();
    auto *poll = new QTimer(candidates);
    QObject::connect(poll, &QTimer::timeout, candidates, [poll, candidates, folder] {
        if (candidates->Searching())
            return;
        poll->deleteLater();
        QTableView *grid = candidates->GridKandidaten;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (candidates->Shown(r).Reason == TCandidateReason::Flat && !candidates->Shown(r).Refused()) {
                grid->selectRow(r);
                break;
            }
        savePicture(candidates, folder, QStringLiteral("candidates"));
        if (grid->currentIndex().isValid())
            candidates->TakeOver(grid->currentIndex().row());
        QTimer::singleShot(700, FOKonverter, [candidates, folder] {
            savePicture(FOKonverter, folder, QStringLiteral("candidate-taken"));
            candidates->close();
            shootList(folder);
        });
    });
    poll->start(100);
}

void shootWindows(const QString &folder)
{
    if (!FOKonverter)
        return;
    savePicture(FOKonverter, folder, QStringLiteral("converter"));
    // The preview of a conversion with renamed designations.
    const QString target = targetWithRenames();
    FOKonverter->Module()->TAZielListe->Locate(QStringLiteral("NUMMER"), target, 0);
    converter<TQXLookupEdit>("EDZielObjekt")->SetText(target);
    converter<TQXEdit>("EDLfdNr")->setText(QStringLiteral("7"));
    QTimer::singleShot(600, FOKonverter,
                       [folder] { savePicture(FOKonverter, folder, QStringLiteral("preview")); });
    auto *dialog = new TFOAlsParteiAnlegen(FOKonverter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetModule(FOKonverter->Module());
    dialog->LoadSource(FOKonverter->Module()->TAQuellListe);
    QTimer::singleShot(1000, dialog, [dialog] { dialog->show(); });
    QTimer::singleShot(1500, dialog, [dialog, folder] {
        savePicture(dialog, folder, QStringLiteral("create-as-party"));
        dialog->close();
        FOHilfeKonverter->show();
        QTimer::singleShot(500, FOHilfeKonverter, [folder] {
            savePicture(FOHilfeKonverter, folder, QStringLiteral("help"));
            FOHilfeKonverter->close();
            shootCandidates(folder);
        });
    });
}

} // namespace

void savePicture(QWidget *window, const QString &folder, const QString &name)
{
    QApplication::processEvents();
    QPixmap picture;
    if (window) {
        picture = window->grab();
    } else {
        // Drop-downs are windows of their own: the whole screen shows them with their control.
        QTest::qWait(300);
        picture = QGuiApplication::primaryScreen()->grabWindow(0);
    }
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(file))
        std::fprintf(stderr, "screenshot %s could not be saved\n", qPrintable(file));
}

void scheduleScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    // The login window is modal and runs before the message loop: look for it
    // from a timer, take its picture and confirm it; a message box likewise.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (auto *login = qobject_cast<TFOLogin *>(QApplication::activeModalWidget())) {
            savePicture(login, folder, QStringLiteral("login"));
            login->BtnOk->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // nobody could answer it: its picture, its text for the terminal, its default button
            savePicture(box, folder, QStringLiteral("message"));
            std::fprintf(stderr, "%s\n", qPrintable(box->text()));
            (box->defaultButton() ? box->defaultButton() : box->buttons().constFirst())->click();
        } else if (FOKonverter && FOKonverter->isVisible()) {
            poll->deleteLater();
            QTimer::singleShot(800, qApp, [folder] { shootWindows(folder); });
        }
    });
    poll->start(300);
}
