/*
 * Keeps a text file that describes the visible windows: a timer calls describe(), which lists
 * windows, texts and named widgets as tab-separated lines, and the file is replaced only when that
 * description has changed.
 */
#include "app/WidgetMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// Climbs from the widget to the nearest ancestor with a name of its own, passing over Qt's
// internal "qt_" names. This way focus inside an unnamed inner editor is reported under the
// control around it. Null gives an empty name.
QString nameOf(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget())
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            return widget->objectName();
    return {};
}

// A line break or tab inside a text would split its record, so they become a visible \n and a
// blank.
QString oneLine(QString text) { return text.replace(u'\n', QLatin1String("\\n")).replace(u'\t', u' '); }

// The position is in screen coordinates, not relative to the parent, followed by width and height.
QString place(const QWidget *widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(origin.x())
        .arg(origin.y())
        .arg(widget->width())
        .arg(widget->height());
}

QString describe()
{
    QStringList lines;
    if (QWidget *active = QApplication::activeWindow())
        lines << QStringLiteral("active\t") + oneLine(active->windowTitle());
    // Written even without a focus widget; the name is then empty.
    lines << QStringLiteral("focus\t") + nameOf(QApplication::focusWidget());
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        const QRect frame = window->geometry();
        lines << QStringLiteral("window\t%1\t%2\t%3\t%4\t%5")
                     .arg(oneLine(window->windowTitle()))
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height());
        if (auto *box = qobject_cast<QMessageBox *>(window))
            lines << QStringLiteral("message\t") + oneLine(box->text());
        // The buttons and labels of the dialogs the window opens.
        if (window->objectName() != QLatin1String("FOKonverter")) {
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
                if (button->isVisible() && !button->text().isEmpty())
                    lines << QStringLiteral("button\t%1\t%2").arg(oneLine(button->text()), place(button));
            for (QLabel *label : window->findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty())
                    lines << QStringLiteral("label\t") + oneLine(label->text());
        }
        // A message box is fully described by its text, buttons and labels above.
        if (qobject_cast<QMessageBox *>(window))
            continue;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !widget->isVisible())
                continue;
            // The last field is 1 for an enabled widget and 0 for a disabled one.
            lines << QStringLiteral("widget\t%1\t%2\t%3").arg(name, place(widget)).arg(widget->isEnabled());
            // A TQXCustomBox shows its text in a line edit directly beneath it, which is reported
            // under the box's name. inherits() compares the class name, so the class need not be
            // known here.
            if (auto *edit = qobject_cast<QLineEdit *>(widget))
                lines << QStringLiteral("text\t%1\t%2").arg(name, oneLine(edit->text()));
            else if (auto *inner = widget->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
                     inner && widget->inherits("TQXCustomBox"))
                lines << QStringLiteral("text\t%1\t%2").arg(name, oneLine(inner->text()));
        }
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace

void writeWidgetMap(const QString &file)
{
    auto *timer = new QTimer(qApp);
    // Shared with the timer's handler, so the last written description survives from one tick to
    // the next.
    auto last = std::make_shared<QString>();
    QObject::connect(timer, &QTimer::timeout, qApp, [file, last] {
        const QString now = describe();
        if (now == *last)
            return;
        // QSaveFile replaces the target only on commit(), so a reader does not meet a half-written
        // map. The description is remembered only after that, which makes the next tick try again
        // when writing failed.
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write(now.toUtf8()) >= 0 && out.commit())
            *last = now;
    });
    timer->start(50);
}
