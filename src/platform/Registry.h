#pragma once

#include <QString>
#include <QStringList>

// A registry hive kept as a REGEDIT4 text file, so that an administrator can
// read, diff and import it. The machine hive stands for HKEY_LOCAL_MACHINE,
// the user hive for HKEY_CURRENT_USER; the file's key names carry that prefix.
//
// Keys are paths with backslashes ("Software\\Tarvelo\\Config"); leading,
// trailing and doubled backslashes do not matter. Key and value names compare
// without regard to case. The empty value name is the key's default value (@).
// The file means what importing it would: blocks of one key add up, the last
// line of a value wins, "name"=- removes it, [-key] removes the key with its
// subkeys and values as they stand at that line (the lines after it up to the
// next key set nothing), a malformed line is no value (anything after the
// data, a quote left over, a hex byte that is none). A DWORD may be written
// as dword: or as hex(4): with four bytes. CR, LF and CR LF all end a line.
//
// Every call reads the file afresh, every write rewrites it in one atomic
// step, locked against a second writer (FileWriteError on failure, the old
// file stays). A missing or empty file is an empty hive; a missing key or
// value reads as the caller's default. A file whose first line is not
// "REGEDIT4", or that cannot be read, reads as an empty hive too, but
// readError() says why and a write raises FileWriteError instead of
// replacing it. Text in the file is Windows-1252.
class RegistryHive
{
public:
    enum class Root { LocalMachine, CurrentUser };

    RegistryHive(const QString &filePath, Root root);

    // $TARVELO_MACHINE_REG, else machine.reg in the system's configuration
    // folders (platform/ConfigFolders.h; /etc/tarvelo/machine.reg when none has one).
    static RegistryHive machine();
    // $XDG_CONFIG_HOME/tarvelo/user.reg, else ~/.config/tarvelo/user.reg.
    static RegistryHive user();

    const QString &filePath() const { return m_path; }
    Root root() const { return m_root; }

    // Why the file is not a readable hive, naming it; empty when it is one or
    // is missing.
    QString readError() const;

    bool keyExists(const QString &key) const;
    bool valueExists(const QString &key, const QString &name) const;
    // Names of the direct subkeys, sorted without regard to case.
    QStringList subKeys(const QString &key) const;

    // Names of the key's values, in the order of the lines that set them.
    QStringList valueNames(const QString &key) const;

    // A string value; a DWORD value reads as its decimal text.
    QString readString(const QString &key, const QString &name,
                       const QString &defaultValue = QString()) const;
    // A DWORD value, or a string value holding a decimal number.
    int readInteger(const QString &key, const QString &name, int defaultValue) const;

    // Creates the key (and so its parents) if it does not exist.
    void createKey(const QString &key) const;
    // Write a value, creating the key where missing. A string holding a line
    // break or a NUL is stored as hex(1) bytes. Key and value names must not
    // hold line breaks (std::invalid_argument).
    void writeString(const QString &key, const QString &name, const QString &value) const;
    void writeInteger(const QString &key, const QString &name, int value) const;

private:
    QString fullKey(const QString &key) const;
    void writeValue(const QString &key, const QString &name, const QString *data) const;

    QString m_path;
    Root m_root;
};
