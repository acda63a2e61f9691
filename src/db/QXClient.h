#pragma once

// The client library of the database, loaded at run time, and the small RAII
// pieces the database components are built from. Internal to src/db.

#include "db/QXError.h"
#include "db/QXParams.h"

#include <ibase.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace qx {

// Entry points of the classic client API, resolved with dlsym.
struct FbClient
{
    decltype(&::isc_attach_database) attach_database;
    decltype(&::isc_detach_database) detach_database;
    decltype(&::isc_start_transaction) start_transaction;
    decltype(&::isc_commit_transaction) commit_transaction;
    decltype(&::isc_commit_retaining) commit_retaining;
    decltype(&::isc_rollback_transaction) rollback_transaction;
    decltype(&::isc_rollback_retaining) rollback_retaining;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
    decltype(&::isc_dsql_prepare) dsql_prepare;
    decltype(&::isc_dsql_describe) dsql_describe;
    decltype(&::isc_dsql_describe_bind) dsql_describe_bind;
    decltype(&::isc_dsql_execute2) dsql_execute2;
    decltype(&::isc_dsql_fetch) dsql_fetch;
    decltype(&::isc_dsql_free_statement) dsql_free_statement;
    decltype(&::isc_dsql_sql_info) dsql_sql_info;
    decltype(&::isc_dsql_execute_immediate) dsql_execute_immediate;
    decltype(&::fb_interpret) interpret;
    decltype(&::isc_sqlcode) sqlcode;
    decltype(&::isc_sql_interprete) sql_interprete;
    decltype(&::isc_open_blob2) open_blob2;
    decltype(&::isc_create_blob2) create_blob2;
    decltype(&::isc_get_segment) get_segment;
    decltype(&::isc_put_segment) put_segment;
    decltype(&::isc_close_blob) close_blob;
    decltype(&::fb_shutdown_callback) shutdown_callback;

    // The library of that file name, loaded once per process and kept.
    // Raises a Library error naming `component` when it cannot be loaded.
    static const FbClient &load(const QString &libraryName, const QObject *component);
    // On SIGINT and SIGTERM the client library shuts all its connections
    // down from a thread of its own, whatever the program is doing with them.
    // From this call on, in the libraries loaded and those still to come, the
    // connections stay: the program's own handler decides how it ends.
    static void keepConnectionsOnSignals();
};

// Sets FIREBIRD to the program's own Firebird folder (`programDir`/firebird)
// and FIREBIRD_LOCK to a lock folder of the user's own when the system's is
// closed to them; what is already set stays. Runs before the client library
// is first loaded.
void prepareFirebirdEnvironment(const QString &programDir);

// A status vector; check() raises the server's error when the call failed.
struct Status
{
    ISC_STATUS_ARRAY vector{};
    ISC_STATUS *operator&() { return vector; }
    bool failed() const { return vector[0] == 1 && vector[1] != 0; }
    // `operation` names the client call ("Commit"), `statement` the SQL it ran.
    void check(const FbClient &api, const QObject *component, const QString &operation = {},
               const QString &statement = {}) const;
};

EQXDatabaseError serverError(const FbClient &api, const ISC_STATUS *status, const QObject *component,
                             const QString &operation = {}, const QString &statement = {});

// Text crosses the connection as Windows-1252 bytes (character set NONE).
QString fromDb(QByteArrayView bytes);
QByteArray toDb(const QString &text);
// Text on its way into the database (a field value, a parameter): refused
// with a clear message when Windows-1252 cannot hold one of its characters or
// when it has more than `maxLength` characters (-1: any length; trailing
// blanks, which the server drops, do not count). `target` names what takes
// the text ("das Feld WGSNR").
QByteArray toDbChecked(const QString &text, const QObject *component, const QString &target,
                       int maxLength = -1);
// CHAR values come padded with blanks; the padding is not part of the value.
QByteArrayView trimChar(QByteArrayView bytes);

// Dialect 1 date values (date and time in one) to and from QDateTime.
QDateTime decodeTimestamp(const ISC_TIMESTAMP &ts);
ISC_TIMESTAMP encodeTimestamp(const QDateTime &dt);

// Checks that a name the program splices into a statement (generator,
// savepoint) is a plain identifier.
QString checkedIdentifier(const QString &name, const QObject *component);

// An open blob, closed when its owner goes unless close() did it already.
class BlobHandle
{
public:
    explicit BlobHandle(const FbClient &api)
        : m_api(api)
    {
    }
    ~BlobHandle();
    BlobHandle(const BlobHandle &) = delete;
    BlobHandle &operator=(const BlobHandle &) = delete;
    isc_blob_handle *handle() { return &m_handle; }
    // Closes the blob; `st` tells whether that worked.
    void close(Status &st);

private:
    const FbClient &m_api;
    isc_blob_handle m_handle = 0;
};

// An XSQLDA with its data buffers.
class SqlDa
{
public:
    explicit SqlDa(int count = 1);
    XSQLDA *get() { return reinterpret_cast<XSQLDA *>(m_da.get()); }
    const XSQLDA *get() const { return reinterpret_cast<const XSQLDA *>(m_da.get()); }
    int count() const { return get()->sqld; }
    XSQLVAR &var(int i) { return get()->sqlvar[i]; }
    const XSQLVAR &var(int i) const { return get()->sqlvar[i]; }
    void resize(int count);
    // Buffers for the described output columns.
    void allocateOutput();
    bool isNull(int i) const { return *var(i).sqlind < 0; }

private:
    std::unique_ptr<char[]> m_da;
    std::vector<char> m_buffer;
    std::vector<short> m_ind;
};

class Database;

// One prepared statement on an attachment; frees its handle when destroyed.
class Statement
{
public:
    Statement(const FbClient &api, isc_db_handle *db, const QObject *component);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Prepares `sql`, whose parameters `parsed` holds (parsed once by the owner).
    void prepare(isc_tr_handle *tr, const QString &sql, const ParsedSql &parsed);
    void prepare(isc_tr_handle *tr, const QString &sql) { prepare(tr, sql, parseParams(sql)); }
    bool isSelect() const
    {
        return m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd;
    }
    const QStringList &paramNames() const { return m_paramNames; }
    int columnCount() const { return m_out.count(); }
    SqlDa &output() { return m_out; }
    QString columnName(int i) const;

    // Binds every placeholder to the value `valueOf` gives for its name.
    void bind(isc_tr_handle *tr, const std::function<QVariant(const QString &name)> &valueOf);
    // Runs the statement; a select opens its cursor.
    void execute(isc_tr_handle *tr);
    // Next row of an open cursor into output(); false at the end.
    bool fetch();
    void closeCursor();
    bool cursorOpen() const { return m_cursorOpen; }
    // Rows inserted, updated or deleted by the last execution.
    int rowsAffected();

    // A column of the current row as a value (text, blob read in `tr`).
    QVariant value(int column, isc_tr_handle *tr);
    QByteArray readBlob(isc_tr_handle *tr, const ISC_QUAD &id);

private:
    void check(const Status &st, const char *operation) const;
    QString paramTarget(int i) const;

    const FbClient &m_api;
    isc_db_handle *m_db;
    const QObject *m_component;
    isc_stmt_handle m_handle = 0;
    int m_type = 0;
    bool m_cursorOpen = false;
    bool m_singletonDone = false;
    QString m_sql;
    QStringList m_paramNames;
    SqlDa m_in;
    SqlDa m_out;
    // per parameter: type and length as the server described them
    std::vector<std::pair<int, int>> m_described;
    std::vector<QByteArray> m_paramData;
    std::vector<short> m_paramInd;
};

// A column of a statement's current row, as a field reads it.
struct Column
{
    Statement &statement;
    int index;
    isc_tr_handle *transaction;

    const XSQLVAR &var() const { return statement.output().var(index); }
    // The column's type without the null flag.
    int type() const { return var().sqltype & ~1; }
    bool isNull() const { return *var().sqlind < 0; }
    // The value through the general conversion (text decoded, blob read).
    QVariant value() const { return statement.value(index, transaction); }
};

} // namespace qx
