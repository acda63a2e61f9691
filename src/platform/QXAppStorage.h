#pragma once

#include "platform/Registry.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>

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
    QString keyOf(const QString &path) const;

    RegistryHive m_hive;
};
