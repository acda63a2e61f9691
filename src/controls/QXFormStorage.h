#pragma once

#include "platform/Registry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>

class QWidget;

// Application-wide storage of window layouts in the user's registry hive.
// Paths are relative to Root, which lies directly under the hive.
class TQXAppStorage : public QObject
{
    Q_OBJECT
public:
    // Keeps its values in the user hive, or in `hive`.
    explicit TQXAppStorage(QObject *owner = nullptr);
    TQXAppStorage(QObject *owner, RegistryHive hive);

    QString Root;
    // The texts read as true and as false when a Boolean is stored as text,
    // separated by commas.
    QString BooleanStringTrueValues = QStringLiteral("TRUE");
    QString BooleanStringFalseValues = QStringLiteral("FALSE");

    bool ValueExists(const QString &path, const QString &name) const;
    QString ReadString(const QString &path, const QString &name, const QString &def) const;
    void WriteString(const QString &path, const QString &name, const QString &value);
    int32_t ReadInteger(const QString &path, const QString &name, int32_t def) const;
    void WriteInteger(const QString &path, const QString &name, int32_t value);
    bool ReadBoolean(const QString &path, const QString &name, bool def) const;
    void WriteBoolean(const QString &path, const QString &name, bool value);

    // A value of the given type, stored as text (Booleans by the Boolean
    // texts); an invalid QVariant when missing or not convertible.
    QVariant ReadValue(const QString &path, const QString &name, QMetaType type) const;
    void WriteValue(const QString &path, const QString &name, const QVariant &value);

private:
    QString KeyOf(const QString &path) const;

    RegistryHive m_hive;
};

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
    QWidget *Form() const;
    QObject *FindComponent(const QString &name) const;
    void SaveAll();
    void RestoreAll();

    bool m_restored = false;
};
