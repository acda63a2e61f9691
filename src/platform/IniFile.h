#pragma once

#include <QString>
#include <QStringList>

// An INI file with the rules of the Windows profile functions: section and key
// names compare without regard to case (and without their outer blanks), the
// first matching section and key win, blanks and tabs around names and values
// are trimmed (a no-break space is text) and one pair of quotes around a value
// removed, lines starting with ';' are comments, a line without '=' is no key.
// CR, LF and CR LF all end a line. A missing file, section or key reads as the
// caller's default, without the default's trailing blanks.
//
// Every call reads the file afresh. A write changes only the key's own line
// (its first line in the section: a line holding only the key's name, without
// '=', gets the value), or adds the key after the last line of its section, or
// the section at the end of the file; every other byte stays as it was, line
// endings included (new lines end like the file's first line, CR LF in a new
// file). Writes are atomic, locked against a second writer, and raise
// FileWriteError when they fail. Text is Windows-1252; a file starting with a
// UTF-8 byte order mark is UTF-8, one starting with FF FE is UTF-16LE (as
// Windows writes Unicode profiles), and each is written back in its own
// encoding with its mark.
class IniFile
{
public:
    explicit IniFile(const QString &fileName);

    const QString &fileName() const { return m_fileName; }

    // Whether the file can be read, looked at afresh on every call. A missing
    // file reads as defaults just like an unreadable one (a folder, no right to
    // read it, an I/O error), but only the unreadable one is an error.
    enum class Status { Readable, Missing, Unreadable };
    Status status() const;
    // For an unreadable file the message naming the file and the reason
    // ("Die Datei \"...\" konnte nicht gelesen werden: ..."); empty otherwise.
    QString readError() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else reads as the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // Key names of the section, in file order (the first spelling of each).
    QStringList readSection(const QString &section) const;

    // A value with outer blanks or its own outer quotes is written in quotes,
    // so that it reads back as it was. Names and value must not hold line
    // breaks, a section name no ']', a key name no '=' and no leading ';' or
    // '[' (std::invalid_argument). A UTF-16LE file that ends in the middle of
    // a character is not changed (FileWriteError).
    void writeString(const QString &section, const QString &key, const QString &value) const;

private:
    QString m_fileName;
};
