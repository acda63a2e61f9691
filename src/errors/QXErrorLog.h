#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

// Handling of a line that is already in a sorted log.
enum TDuplicates { dupIgnore, dupAccept, dupError };

using TOnNewErrorEvent = std::function<void(const QString &Mess)>;

// The error log of a run: lines kept in memory, appended to a file at the end.
// Statement texts with a password in them ("PASSWORD 'x'") are masked before
// they enter the log.
class TQXErrorLog : public QObject
{
    Q_OBJECT
public:
    explicit TQXErrorLog(QObject *owner = nullptr);

    // Sorted keeps the lines in case-insensitive order; Duplicates applies
    // only while sorted (dupError raises std::invalid_argument).
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates value) { m_duplicates = value; }
    TOnNewErrorEvent OnNewError;

    // Adds the line, then fires OnNewError with it.
    void Add(const QString &line);
    int Count() const { return static_cast<int>(m_lines.size()); }
    void Clear() { m_lines.clear(); }
    const QStringList &Lines() const { return m_lines; }

    // Appends the header and every line, each as one line ending in CR LF, to
    // the file (created when missing), in Windows-1252. Throws FileWriteError
    // when the file cannot be opened or written; the file then keeps its
    // previous content.
    void AppendToFile(const QString &fileName, const QString &header) const;

    // The line with every password literal of a statement replaced by "***".
    static QString maskPasswords(const QString &line);

private:
    QStringList m_lines;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupAccept;
};
