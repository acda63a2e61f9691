/*
 * Saves and restores a window's placement, chosen component properties and named values through
 * AppStorage. The object is a child of the window and an event filter on it: a show leads to
 * RestorePlacement, a close to SavePlacement, and the destructor saves once more. Saving depends
 * on m_restored, so stored values are not overwritten by a window that was never restored.
 * Properties are found by name, first among the Qt properties and then among four geometry names
 * for widgets.
 */
#include "controls/QXFormStorage.h"

#include "controls/Application.h"
#include "db/QXError.h"
#include "platform/Registry.h"

#include <QEvent>
#include <QMetaProperty>
#include <QWidget>

namespace {

// Window placement values as the suite's installations carry them.
const QString ShowCmdName = QStringLiteral("ShowCmd");
const QString FlagsName = QStringLiteral("Flags");
const QString PixelsPerInchName = QStringLiteral("PixelsPerInch");
const QString MinMaxPosName = QStringLiteral("MinMaxPos");
const QString NormPosName = QStringLiteral("NormPos");

// These four values equal the Win32 constants for ShowWindow and WINDOWPLACEMENT, so they must not
// be renumbered.
constexpr int32_t SwShowNormal = 1;
constexpr int32_t SwShowMinimized = 2;
constexpr int32_t SwShowMaximized = 3;
constexpr int32_t WpfRestoreToMaximized = 2;

QString rectText(int a, int b, int c, int d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// The four numbers of a "%d,%d,%d,%d" text; empty when it is not one.
QList<int> rectNumbers(const QString &text)
{
    QList<int> numbers;
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        // Blanks around a number are accepted. A part that is no number, which includes an empty
        // text, makes the whole result empty, as does a count other than four.
        numbers.append(part.trimmed().toInt(&ok));
        if (!ok)
            return {};
    }
    return numbers.size() == 4 ? numbers : QList<int>{};
}

// The geometry properties of a widget under their customary names.
enum class Geometry { None, Left, Top, Width, Height };

Geometry geometryProperty(const QObject *component, const QString &property)
{
    // Any result other than None therefore guarantees a widget, which ReadProperty and
    // WriteProperty rely on when they use their cast pointer without a check.
    if (!component->isWidgetType())
        return Geometry::None;
    static const std::pair<const char16_t *, Geometry> names[] = {{u"Left", Geometry::Left},
                                                                  {u"Top", Geometry::Top},
                                                                  {u"Width", Geometry::Width},
                                                                  {u"Height", Geometry::Height}};
    for (const auto &[name, kind] : names) {
        if (property.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return Geometry::None;
}

// With writable set, read-only properties are passed over. That matters for "Width": QWidget's own
// width property can be read but not written, so reading finds it here while writing falls through
// to the geometry names.
QMetaProperty metaProperty(const QObject *component, const QString &property, bool writable)
{
    const QMetaObject *meta = component->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty candidate = meta->property(i);
        if ((!writable || candidate.isWritable())
            && property.compare(QLatin1String(candidate.name()), Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return {};
}

} // namespace

TQXFormStorage::TQXFormStorage(QWidget *form)
    : QObject(form)
{
    if (form)
        form->installEventFilter(this);
}

TQXFormStorage::~TQXFormStorage()
{
    // The window's close has saved; this is the guard for a window that is
    // destroyed without a close. A destructor cannot report: a failing write
    // goes to the log.
    if (!Active)
        return;
    // In a destructor the virtual call reaches this class's SavePlacement, not the override of a
    // derived class.
    try {
        SavePlacement();
    } catch (...) {
        logDroppedError(this, qPrintable(QStringLiteral("Saving the window layout of ") + AppStoragePath));
    }
}

// Null when the parent is missing or is not a widget; saveAll and restoreAll then do nothing.
QWidget *TQXFormStorage::formWidget() const { return qobject_cast<QWidget *>(parent()); }

bool TQXFormStorage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && Active) {
        // No error may leave an event filter: the user hears it, the window
        // shows or closes all the same.
        try {
            // Spontaneous show events come from the window system, for instance when a minimized
            // window returns. Restoring then would throw away what the user has changed since.
            if (event->type() == QEvent::Show && !event->spontaneous())
                RestorePlacement();
            else if (event->type() == QEvent::Close)
                SavePlacement();
        } catch (const std::exception &e) {
            Application::showException(e);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TQXFormStorage::RestorePlacement()
{
    // Set before the handlers and the reading, so a restore that throws part-way still lets the
    // window save later.
    m_restored = true;
    if (BeforeRestorePlacement)
        BeforeRestorePlacement(this);
    restoreAll();
    if (AfterRestorePlacement)
        AfterRestorePlacement(this);
}

void TQXFormStorage::SavePlacement()
{
    if (m_restored)
        saveAll();
}

// Components are looked up by hand: while the window frees its children, the
// ones already freed are empty entries of its child list.
QObject *TQXFormStorage::findComponent(const QString &name) const
{
    QObject *form = parent();
    if (!form || name.isEmpty())
        return nullptr;
    if (form->objectName() == name)
        return form;
    // Children are appended behind the waiting ones, so the search goes level by level and the
    // component nearest the window wins when a name occurs twice.
    QList<QObject *> pending = form->children();
    while (!pending.isEmpty()) {
        QObject *candidate = pending.takeFirst();
        if (!candidate)
            continue;
        if (candidate->objectName() == name)
            return candidate;
        pending.append(candidate->children());
    }
    return nullptr;
}

void TQXFormStorage::restoreAll()
{
    QWidget *form = formWidget();
    if (!AppStorage || !form)
        return;
    TQXAppStorage &storage = *AppStorage;

    const QList<int> normal = rectNumbers(storage.ReadString(AppStoragePath, NormPosName, QString()));
    // The numbers are left, top, right and bottom: "100,50,500,350" gives a window at 100,50 of
    // 400 by 300. An empty or reversed rectangle is ignored and the window keeps its geometry.
    if (!normal.isEmpty() && normal[2] > normal[0] && normal[3] > normal[1])
        form->setGeometry(normal[0], normal[1], normal[2] - normal[0], normal[3] - normal[1]);
    // Without a stored ShowCmd the window state stays as it is.
    if (storage.ValueExists(AppStoragePath, ShowCmdName)) {
        const int32_t showCmd = storage.ReadInteger(AppStoragePath, ShowCmdName, SwShowNormal);
        const int32_t flags = storage.ReadInteger(AppStoragePath, FlagsName, 0);
        // A window saved while minimized does not come back minimized: it opens maximized if the
        // flag says it was so before, otherwise normal.
        const bool maximized =
            showCmd == SwShowMaximized || (showCmd == SwShowMinimized && (flags & WpfRestoreToMaximized));
        form->setWindowState(maximized ? Qt::WindowMaximized : Qt::WindowNoState);
    }

    for (const QString &entry : std::as_const(StoredProps)) {
        QObject *component = findComponent(entry.section(u'.', 0, 0));
        // Splits at the first dot: "Panel3.Width" gives "Panel3" and "Width". An entry without a
        // dot has an empty property and is skipped.
        const QString property = entry.section(u'.', 1);
        if (!component || property.isEmpty())
            continue;
        // The present value is read for its type, which tells the storage how to interpret what it
        // holds.
        const QVariant current = ReadProperty(component, property);
        const QVariant stored = storage.ReadValue(AppStoragePath, entry, current.metaType());
        if (stored.isValid())
            WriteProperty(component, property, stored);
    }

    // Value serves as both default and type: it is replaced only when the storage returns a valid
    // value.
    for (TQXStoredValue &value : StoredValues) {
        const QVariant stored = storage.ReadValue(AppStoragePath, value.Name, value.Value.metaType());
        if (stored.isValid())
            value.Value = stored;
    }
}

void TQXFormStorage::saveAll()
{
    QWidget *form = formWidget();
    if (!AppStorage || !form)
        return;
    TQXAppStorage &storage = *AppStorage;

    const Qt::WindowStates state = form->windowState();
    int32_t showCmd = SwShowNormal;
    // Minimized is tested first because both states can be set together. Such a window is saved as
    // 2 with flag 2, which restoreAll turns back into maximized.
    if (state & Qt::WindowMinimized)
        showCmd = SwShowMinimized;
    else if (state & Qt::WindowMaximized)
        showCmd = SwShowMaximized;
    const int32_t flags =
        (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? WpfRestoreToMaximized : 0;
    // For a maximized or minimized window the normal geometry is the size to return to; the
    // present geometry stands in when Qt has none.
    const QRect normal = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    storage.WriteInteger(AppStoragePath, ShowCmdName, showCmd);
    storage.WriteInteger(AppStoragePath, FlagsName, flags);
    storage.WriteInteger(AppStoragePath, PixelsPerInchName, form->logicalDpiY());
    storage.WriteString(AppStoragePath, MinMaxPosName, rectText(-1, -1, -1, -1));
    // The right edge is written as x + width, since QRect::right() is one pixel less. Left 100 and
    // width 400 give 500, and restoreAll gets 400 back by subtracting.
    storage.WriteString(
        AppStoragePath, NormPosName,
        rectText(normal.left(), normal.top(), normal.x() + normal.width(), normal.y() + normal.height()));

    for (const QString &entry : std::as_const(StoredProps)) {
        const QObject *component = findComponent(entry.section(u'.', 0, 0));
        if (!component)
            continue;
        const QVariant value = ReadProperty(component, entry.section(u'.', 1));
        // A property that cannot be read is not written, so an earlier stored value remains.
        if (value.isValid())
            storage.WriteValue(AppStoragePath, entry, value);
    }

    for (const TQXStoredValue &value : std::as_const(StoredValues))
        storage.WriteValue(AppStoragePath, value.Name, value.Value);
}

// A Qt property of that name takes precedence; the geometry names answer only when there is none.
// An unknown name gives an invalid QVariant.
QVariant TQXFormStorage::ReadProperty(const QObject *component, const QString &property)
{
    const QMetaProperty meta = metaProperty(component, property, false);
    if (meta.isValid())
        return meta.read(component);
    const auto *widget = qobject_cast<const QWidget *>(component);
    switch (geometryProperty(component, property)) {
    case Geometry::Left:
        return widget->x();
    case Geometry::Top:
        return widget->y();
    case Geometry::Width:
        return widget->width();
    case Geometry::Height:
        return widget->height();
    case Geometry::None:
        break;
    }
    return {};
}

bool TQXFormStorage::WriteProperty(QObject *component, const QString &property, const QVariant &value)
{
    const QMetaProperty meta = metaProperty(component, property, true);
    if (meta.isValid())
        return meta.write(component, value);
    auto *widget = qobject_cast<QWidget *>(component);
    // A value that does not convert to a number counts as 0 here. Each geometry case changes one
    // figure and passes the widget's present value for the other.
    const int number = value.toInt();
    switch (geometryProperty(component, property)) {
    case Geometry::Left:
        widget->move(number, widget->y());
        return true;
    case Geometry::Top:
        widget->move(widget->x(), number);
        return true;
    case Geometry::Width:
        widget->resize(number, widget->height());
        return true;
    case Geometry::Height:
        widget->resize(widget->width(), number);
        return true;
    case Geometry::None:
        break;
    }
    return false;
}
