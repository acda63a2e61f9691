/*
 * Turns a path relative to Root into a hive key and reads or writes the value there through the
 * registry hive. Booleans and variants are built on the string calls, so they are stored as text,
 * while integers go to the hive as numbers. Root is applied afresh on every call, so changing it
 * redirects all later reads and writes.
 */
#include "platform/QXAppStorage.h"

namespace {

bool inList(const QString &list, const QString &text)
{
    const QStringList items = list.split(u',');
    for (const QString &item : items) {
        if (item.trimmed().compare(text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString firstOf(const QString &list) { return list.section(u',', 0, 0).trimmed(); }

} // namespace

TQXAppStorage::TQXAppStorage(QObject *owner)
    : TQXAppStorage(owner, RegistryHive::user())
{
}

TQXAppStorage::TQXAppStorage(QObject *owner, RegistryHive hive)
    : QObject(owner)
    , m_hive(std::move(hive))
{
}

// Joins with exactly one added backslash and drops trailing ones: Root "Software\App" and path
// "Forms\" give "Software\App\Forms". With both empty the key is the hive's root.
QString TQXAppStorage::keyOf(const QString &path) const
{
    QString key = Root;
    if (!path.isEmpty()) {
        if (!key.isEmpty() && !key.endsWith(u'\\'))
            key += u'\\';
        key += path;
    }
    while (key.endsWith(u'\\'))
        key.chop(1);
    return key;
}

bool TQXAppStorage::ValueExists(const QString &path, const QString &name) const
{
    return m_hive.valueExists(keyOf(path), name);
}

QString TQXAppStorage::ReadString(const QString &path, const QString &name, const QString &def) const
{
    return m_hive.readString(keyOf(path), name, def);
}

void TQXAppStorage::WriteString(const QString &path, const QString &name, const QString &value)
{
    m_hive.writeString(keyOf(path), name, value);
}

int32_t TQXAppStorage::ReadInteger(const QString &path, const QString &name, int32_t def) const
{
    return m_hive.readInteger(keyOf(path), name, def);
}

void TQXAppStorage::WriteInteger(const QString &path, const QString &name, int32_t value)
{
    m_hive.writeInteger(keyOf(path), name, value);
}

bool TQXAppStorage::ReadBoolean(const QString &path, const QString &name, bool def) const
{
    if (!ValueExists(path, name))
        return def;
    const QString text = ReadString(path, name, QString()).trimmed();
    if (inList(BooleanStringTrueValues, text))
        return true;
    if (inList(BooleanStringFalseValues, text))
        return false;
    // Text in neither list may still be a number: "2" reads as true, "0" as false, "maybe" as def.
    // This also covers a value stored by WriteInteger, which reads back as decimal text.
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number != 0 : def;
}

void TQXAppStorage::WriteBoolean(const QString &path, const QString &name, bool value)
{
    // Only the first text of a list is written, though reading accepts each of them: "YES,TRUE"
    // stores YES.
    WriteString(path, name, firstOf(value ? BooleanStringTrueValues : BooleanStringFalseValues));
}

QVariant TQXAppStorage::ReadValue(const QString &path, const QString &name, QMetaType type) const
{
    if (!ValueExists(path, name))
        return {};
    if (type.id() == QMetaType::Bool) {
        const QString text = ReadString(path, name, QString()).trimmed();
        if (inList(BooleanStringTrueValues, text))
            return true;
        if (inList(BooleanStringFalseValues, text))
            return false;
        // Unlike ReadBoolean, numbers are not accepted here: "1" gives an invalid QVariant unless
        // a list holds it.
        return {};
    }
    QVariant value = ReadString(path, name, QString());
    // An invalid type asks for no conversion and returns the stored text itself.
    if (type.isValid() && !value.convert(type))
        return {};
    return value;
}

void TQXAppStorage::WriteValue(const QString &path, const QString &name, const QVariant &value)
{
    // QVariant's own text for a Boolean is "true" or "false", which customised lists might not
    // recognise on reading.
    if (value.userType() == QMetaType::Bool)
        WriteBoolean(path, name, value.toBool());
    else
        WriteString(path, name, value.toString());
}
