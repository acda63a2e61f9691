#pragma once

#include "platform/QXAppStorage.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>

class QWidget;

struct TQXStoredValue
{
    QString Name;
    QVariant Value;
};

// Per-window storage: the window's placement, the listed component
// properties ("Panel3.Width") and named values, under AppStoragePath in
// AppStorage. While Active, the placement is restored when the window is shown
// and saved when it is closed and when it is destroyed; a storage that never
// restored never saves.
class TQXFormStorage : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    // The storage belongs to `form`, whose show and close it follows.
    explicit TQXFormStorage(QWidget *form);
    ~TQXFormStorage() override;

    bool Active = true;
    QPointer<TQXAppStorage> AppStorage;
    QString AppStoragePath;
    QStringList StoredProps;
    QList<TQXStoredValue> StoredValues;

    TNotifyEvent BeforeRestorePlacement;
    TNotifyEvent AfterRestorePlacement;

    bool Restored() const { return m_restored; }

    virtual void SavePlacement();
    virtual void RestorePlacement();

    // Reading and writing a component property by name ("Width" of a widget
    // or any Qt property, case-insensitive); used for StoredProps entries.
    static QVariant ReadProperty(const QObject *component, const QString &property);
    static bool WriteProperty(QObject *component, const QString &property, const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *formWidget() const;
    QObject *findComponent(const QString &name) const;
    void saveAll();
    void restoreAll();

    bool m_restored = false;
};
