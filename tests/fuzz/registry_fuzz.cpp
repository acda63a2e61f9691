// A registry hive of any bytes: reading it never crashes, a file that is no
// hive is never written, and after a write every value, key and subkey list
// reads back as before (keys deleted by [-key] lines included), the written
// value as written, its key and the key's parents exist, and a value reads
// the same as text and as a number.
#include "platform/Registry.h"
#include "platform/SaveFile.h"

#include "FuzzFile.h"

#include <QMap>

#include <cstdint>
#include <stdexcept>

namespace {

struct Content
{
    QMap<QString, QStringList> names; // sorted without regard to case
    QMap<QString, QMap<QString, QString>> values;
    QMap<QString, bool> exists;
    QMap<QString, QStringList> subKeys;
};

QString normalised(const QString &key) { return key.split(u'\\', Qt::SkipEmptyParts).join(u'\\'); }

QString lower(const QString &s) { return s.toCaseFolded(); }

Content read(const RegistryHive &hive, const QStringList &keys)
{
    Content c;
    for (const QString &k : keys) {
        QStringList names = hive.valueNames(k);
        for (const QString &n : names) {
            if (!hive.valueExists(k, n))
                roundTripFailed("a listed value does not exist", n);
            const QString text = hive.readString(k, n, QStringLiteral("<none>"));
            c.values[k][lower(n)] = text;
            // a DWORD (dword: or hex(4):) reads as its decimal text
            bool isNumber = false;
            const int number = text.trimmed().toInt(&isNumber);
            if (isNumber && hive.readInteger(k, n, number ^ 1) != number)
                roundTripFailed("a value reads other as a number than as text", n + u'|' + text);
        }
        names.sort(Qt::CaseInsensitive);
        c.names[k] = names;
        c.exists[k] = hive.keyExists(k);
        c.subKeys[k] = hive.subKeys(k);
        if (!c.exists[k] && (!names.isEmpty() || !c.subKeys[k].isEmpty()))
            roundTripFailed("a key that does not exist has values or subkeys", k);
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = inputFile("fuzz.reg", bytes);
    const RegistryHive hive(path, RegistryHive::Root::CurrentUser);

    const QString root = QStringLiteral("HKEY_CURRENT_USER\\");
    QStringList keys;
    for (QString k : bracketNames(CodePage::fromAnsi(bytes))) {
        if (k.startsWith(u'-')) // a deleted key
            k.remove(0, 1);
        if (k.startsWith(root, Qt::CaseInsensitive))
            keys << k.mid(root.size());
    }
    keys << QStringLiteral("Fuzz\\Neu");
    const Content before = read(hive, keys);

    // write a value of the first key, or a new one, with a text from the input
    const QString key = keys.first();
    const QStringList names = hive.valueNames(key);
    const bool newName = names.isEmpty() || (size > 0 && (data[0] & 1));
    const QString name = newName ? inputText(bytes, 1, 3) : names.first();
    const QString value = inputText(bytes, qsizetype(size) - 12, 12);
    const bool asInteger = size > 0 && (data[0] & 2);
    const bool wasHive = hive.readError().isEmpty();
    try {
        if (asInteger)
            hive.writeInteger(key, name, int(value.size() * 1000 - 7));
        else
            hive.writeString(key, name, value);
    } catch (const std::invalid_argument &) {
        if (fileContent(path) != bytes)
            roundTripFailed("a refused write changed the file", name);
        return 0;
    } catch (const FileWriteError &) {
        if (wasHive || fileContent(path) != bytes)
            roundTripFailed("a write failed or changed a file that is no hive", hive.readError());
        return 0;
    }
    if (!wasHive)
        roundTripFailed("a file that is no hive was written", hive.readError());

    const QString expectedValue = asInteger ? QString::number(int(value.size() * 1000 - 7)) : value;
    if (hive.readString(key, name, QStringLiteral("<none>")) != expectedValue)
        roundTripFailed("the written value", hive.readString(key, name, QStringLiteral("<none>")));
    if (asInteger && hive.readInteger(key, name, -1) != int(value.size() * 1000 - 7))
        roundTripFailed("the written integer", name);

    const Content after = read(hive, keys);
    Content expected = before;
    const QString written = normalised(key);
    for (const QString &k : keys) {
        const QString path = normalised(k);
        if (path.compare(written, Qt::CaseInsensitive) == 0) {
            QStringList &list = expected.names[k];
            if (!list.contains(name, Qt::CaseInsensitive)) {
                list << name;
                list.sort(Qt::CaseInsensitive);
            }
            expected.values[k][lower(name)] = expectedValue;
        }
        // the written key and its parents exist now, each parent listing
        // the next key on the way as a subkey
        if (path.isEmpty() || QString(written + u'\\').startsWith(path + u'\\', Qt::CaseInsensitive)) {
            expected.exists[k] = true;
            const QString child = written.mid(path.size()).section(u'\\', 0, 0, QString::SectionSkipEmpty);
            QStringList &subKeys = expected.subKeys[k];
            if (!child.isEmpty() && !subKeys.contains(child, Qt::CaseInsensitive)) {
                subKeys << child;
                subKeys.sort(Qt::CaseInsensitive);
            }
        }
    }
    if (after.exists != expected.exists)
        roundTripFailed("which keys exist", key);
    if (after.names != expected.names)
        roundTripFailed("the value names", key + u'|' + after.names.value(key).join(u'|') + u'/'
                                               + expected.names.value(key).join(u'|'));
    if (after.values != expected.values)
        roundTripFailed("the values", key);
    if (after.subKeys != expected.subKeys)
        roundTripFailed("the subkeys", key);
    return 0;
}
