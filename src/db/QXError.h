#pragma once

#include <QList>
#include <QString>
#include <stdexcept>
#include <string>

class QObject;

// The one error class of the database layer. Errors reported by the client
// library through its status vector (server refusals, unreachable servers,
// constraint and lock errors) are of kind Server; every other failure of the
// layer (library not loadable, unknown field or parameter, wrong dataset
// state, a value the column cannot take) is of kind Library and carries SQL
// code and GDS code 0.
class EQXDatabaseError : public std::runtime_error
{
public:
    enum class Kind { Server, Library };
    // What the server refused, for callers that act on the kind of refusal
    // instead of raw codes.
    enum class Category { Other, Lock, Unique, ForeignKey, NotNull, Check, Rights, Connection };

    EQXDatabaseError(Kind kind, const QString &message, int sqlCode = 0, long gdsCode = 0,
                     const QString &serverText = {}, const QString &sqlMessage = {});

    // A layer error raised by `component`: the message is the component's
    // name path, ":", CR LF and `text`.
    static EQXDatabaseError library(const QObject *component, const QString &text);

    Kind kind() const { return m_kind; }
    bool isServerError() const { return m_kind == Kind::Server; }
    int sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }
    // The status vector's lines, each ending in "." and CR LF.
    const QString &serverText() const { return m_serverText; }
    // The generic description of the SQL code.
    const QString &sqlMessage() const { return m_sqlMessage; }
    // The full text: name path of the raising component, ":", CR LF, the SQL
    // message and the server text.
    const QString &message() const { return m_message; }

    Category category() const { return m_category; }
    // Every GDS code of the status vector, the primary one first.
    const QList<long> &gdsCodes() const { return m_gdsCodes; }
    // The client call that failed ("Commit", "Execute", "Attach", ...) and
    // the statement it ran, where there was one.
    const QString &operation() const { return m_operation; }
    const QString &statement() const { return m_statement; }

    // For the layer: fills in the details of a server error.
    void setGdsCodes(const QList<long> &codes);
    void setContext(const QString &operation, const QString &statement);

private:
    Kind m_kind;
    int m_sqlCode;
    long m_gdsCode;
    QString m_serverText;
    QString m_sqlMessage;
    QString m_message;
    Category m_category = Category::Other;
    QList<long> m_gdsCodes;
    QString m_operation;
    QString m_statement;
};

// The category of a status vector's GDS codes.
EQXDatabaseError::Category categoryOf(const QList<long> &gdsCodes);

// The component's name path: the names of its owners and its own, joined by
// "." (unnamed owners are left out).
QString componentPath(const QObject *component);

// For a place that cannot pass an error on, such as a destructor: logs the
// exception being handled (of any type) with the component's name path (its
// class when unnamed) and what it was doing. Only inside a catch block.
void logDroppedError(const QObject *component, const char *doing) noexcept;
