/*
 * Photographs the windows one after the other from timers, since the modal login and the message
 * loop keep control meanwhile. A polling timer handles the login and waits for the converter
 * window; then shootWindows() chains the remaining pictures and closes the windows.
 */
#include "app/Screenshots.h"

#include "app/ContainerTolvane.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "forms/FormAlsParteiAnlegen.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormKonverter.h"
#include "forms/FormLogin.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void save(QWidget *window, const QString &folder, const QString &name)
{
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(file))
        std::fprintf(stderr, "screenshot %s could not be saved\n", qPrintable(file));
}

void shootWindows(const QString &folder)
{
    // The window may have gone during the delay before this call.
    if (!FOKonverter)
        return;
    save(FOKonverter, folder, QStringLiteral("converter"));
    auto *dialog = new TFOAlsParteiAnlegen(FOKonverter);
    dialog->SetModule(FOKonverter->Module());
    dialog->LoadSource(FOKonverter->SRMaster->DataSet());
    dialog->show();
    // The dialog is the timer's context object, so the step is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(500, dialog, [dialog, folder] {
        save(dialog, folder, QStringLiteral("create-as-party"));
        dialog->close();
        FOHilfeKonverter->show();
        QTimer::singleShot(500, FOHilfeKonverter, [folder] {
            save(FOHilfeKonverter, folder, QStringLiteral("help"));
            FOHilfeKonverter->close();
            FOKonverter->close();
        });
    });
}

} // namespace

void scheduleScreenshots(const QString &folder)
{
    QDir().mkpath(folder);
    // The login window is modal and runs before the message loop: look for it
    // from a timer, take its picture and confirm it.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (auto *login = qobject_cast<TFOLogin *>(QApplication::activeModalWidget())) {
            save(login, folder, QStringLiteral("login"));
            login->BtnOk->click();
        } else if (FOKonverter && FOKonverter->isVisible()) {
            // The timer is still inside its own timeout handler, hence deleteLater(). Once it is
            // gone, shootWindows() cannot be scheduled again.
            poll->deleteLater();
            QTimer::singleShot(800, qApp, [folder] { shootWindows(folder); });
        }
    });
    poll->start(300);
}
