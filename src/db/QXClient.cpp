/*
 * Binds the Firebird client library at run time and wraps its C interface for the database
 * classes. FbClient::load finds the library's functions once per name and keeps them for the
 * process; the other code calls through that table. A Statement is prepared, bound, executed and
 * fetched in this order, with SqlDa holding the descriptors and buffers that the server reads and
 * fills. Failed calls leave their details in a Status, whose check turns them into an
 * EQXDatabaseError. Text crosses the border through fromDb and toDb, which convert between QString
 * and the database's code page.
 */
#include "db/QXClient.h"

#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <unistd.h>
#include <utility>

namespace qx {

// Has to run before the client library is loaded, as load() does. Variables that are already set
// win over the folders looked for here.
void prepareFirebirdEnvironment(const QString &programDir)
{
    // The embedded engine and the client read firebird.conf (and find the
    // character-set module under intl/) in $FIREBIRD; the program brings its
    // own folder, next to the program, or, installed in a bin/ folder, in
    // ../lib/tolvane/.
    if (!qEnvironmentVariableIsSet("FIREBIRD") && !programDir.isEmpty()) {
        // The first of the two folders that holds a firebird.conf is taken; if neither does,
        // FIREBIRD stays unset.
        for (const QString &own :
             {programDir + QStringLiteral("/firebird"),
              QDir::cleanPath(programDir + QStringLiteral("/../lib/tolvane/firebird"))}) {
            if (QFileInfo::exists(own + QStringLiteral("/firebird.conf"))) {
                qputenv("FIREBIRD", QFile::encodeName(own));
                break;
            }
        }
    }
    // The engine's lock folder: the system's (/tmp/firebird) is open only to
    // the server's group once the server is installed; every other user takes
    // a folder of their own, the same one the project's scripts use.
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    const QFileInfo systemLocks(QStringLiteral("/tmp/firebird"));
    // Without /tmp/firebird, or with one this user can write to, the default place works and no
    // variable is needed.
    if (!systemLocks.exists() || (systemLocks.isDir() && systemLocks.isWritable()))
        return;
    // The user ID makes the name differ per user: ID 1000 gets /tmp/firebird-1000.
    const QString own = QStringLiteral("/tmp/firebird-%1").arg(getuid());
    // The result is not looked at, since the checks that follow examine what is really there.
    QDir().mkpath(own);
    // isDir() also accepts a link to a folder, which is why the link itself is tested separately.
    const QFileInfo info(own);
    // never a folder someone else laid out for us
    if (info.isSymLink() || !info.isDir() || info.ownerId() != getuid())
        return;
    // Leaves the folder to its owner alone, also when it existed before with wider permissions.
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(own));
}

namespace {

// Collects the name of a missing function instead of stopping, so that the caller can report the
// whole list in one message.
template<typename F>
void resolve(void *lib, F &fn, const char *name, QStringList &missing)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (!fn)
        missing.append(QLatin1String(name));
}

// The clients are held by pointer, so the references that load() hands out stay valid when more
// libraries are added.
std::map<QString, std::unique_ptr<FbClient>> &loadedClients()
{
    static std::map<QString, std::unique_ptr<FbClient>> loaded;
    return loaded;
}

// Remembers the request for libraries that are loaded after it was made.
bool keepConnections = false;

// A result other than 0 refuses the shutdown. A signal is refused; shutdowns for other reasons go
// ahead.
int refuseSignalShutdown(const int reason, const int, void *) { return reason == fb_shutrsn_signal ? 1 : 0; }

// A failure here is just a warning: the library still works, but a signal may end its connections.
void keepConnectionsIn(const FbClient &api)
{
    Status st;
    api.shutdown_callback(st.vector, refuseSignalShutdown, fb_shut_confirmation, nullptr);
    if (st.failed())
        qWarning("The client library would still end its connections on a signal.");
}

} // namespace

// Takes effect once; repeated calls return at the exchange. Clients already loaded are treated
// here, later ones by load().
void FbClient::keepConnectionsOnSignals()
{
    if (std::exchange(keepConnections, true))
        return;
    for (const auto &[name, api] : loadedClients())
        keepConnectionsIn(*api);
}

// Returns the client for this library name and loads it on first use. The name is compared as it
// is written, so two spellings of one library make two entries. Throws when the library cannot be
// opened or lacks one of the functions.
const FbClient &FbClient::load(const QString &libraryName, const QObject *component)
{
    // Libraries stay loaded for the life of the process: unloading a client
    // library with live threads inside it is not safe.
    auto &loaded = loadedClients();
    if (const auto it = loaded.find(libraryName); it != loaded.end())
        return *it->second;
    // Done before dlopen, so that the library finds its environment ready.
    prepareFirebirdEnvironment(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                            : QString());
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving other libraries.
    void *lib = dlopen(QFile::encodeName(libraryName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        throw EQXDatabaseError::library(
            component, QStringLiteral("Die Client-Bibliothek %1 kann nicht geladen werden: %2")
                           .arg(libraryName, QString::fromLocal8Bit(dlerror())));
    }
    auto api = std::make_unique<FbClient>();
    QStringList missing;
    resolve(lib, api->attach_database, "isc_attach_database", missing);
    resolve(lib, api->detach_database, "isc_detach_database", missing);
    resolve(lib, api->start_transaction, "isc_start_transaction", missing);
    resolve(lib, api->commit_transaction, "isc_commit_transaction", missing);
    resolve(lib, api->commit_retaining, "isc_commit_retaining", missing);
    resolve(lib, api->rollback_transaction, "isc_rollback_transaction", missing);
    resolve(lib, api->rollback_retaining, "isc_rollback_retaining", missing);
    resolve(lib, api->dsql_allocate_statement, "isc_dsql_allocate_statement", missing);
    resolve(lib, api->dsql_prepare, "isc_dsql_prepare", missing);
    resolve(lib, api->dsql_describe, "isc_dsql_describe", missing);
    resolve(lib, api->dsql_describe_bind, "isc_dsql_describe_bind", missing);
    resolve(lib, api->dsql_execute2, "isc_dsql_execute2", missing);
    resolve(lib, api->dsql_fetch, "isc_dsql_fetch", missing);
    resolve(lib, api->dsql_free_statement, "isc_dsql_free_statement", missing);
    resolve(lib, api->dsql_sql_info, "isc_dsql_sql_info", missing);
    resolve(lib, api->dsql_execute_immediate, "isc_dsql_execute_immediate", missing);
    resolve(lib, api->interpret, "fb_interpret", missing);
    resolve(lib, api->sqlcode, "isc_sqlcode", missing);
    resolve(lib, api->sql_interprete, "isc_sql_interprete", missing);
    resolve(lib, api->open_blob2, "isc_open_blob2", missing);
    resolve(lib, api->create_blob2, "isc_create_blob2", missing);
    resolve(lib, api->get_segment, "isc_get_segment", missing);
    resolve(lib, api->put_segment, "isc_put_segment", missing);
    resolve(lib, api->close_blob, "isc_close_blob", missing);
    resolve(lib, api->shutdown_callback, "fb_shutdown_callback", missing);
    // None of the library's functions has been called yet, so it can still be closed. Nothing is
    // stored either, and a later call with this name tries again.
    if (!missing.isEmpty()) {
        dlclose(lib);
        throw EQXDatabaseError::library(
            component, QStringLiteral("%1 ist keine Client-Bibliothek der Datenbank (es fehlt %2)")
                           .arg(libraryName, missing.join(QStringLiteral(", "))));
    }
    // Before the first connection: the library takes the signals at its first call.
    if (keepConnections)
        keepConnectionsIn(*api);
    return *loaded.emplace(libraryName, std::move(api)).first->second;
}

// Does nothing after a successful call, so it can follow each call to the library directly.
void Status::check(const FbClient &api, const QObject *component, const QString &operation,
                   const QString &statement) const
{
    if (failed())
        throw serverError(api, vector, component, operation, statement);
}

namespace {

// The GDS codes of a status vector, up to its warnings.
QList<long> gdsCodesOf(const ISC_STATUS *status)
{
    QList<long> codes;
    // The vector is a row of entries that begin with their type. Most types take two slots, type
    // and value; a counted string takes three: type, length and pointer.
    for (const ISC_STATUS *p = status; *p != isc_arg_end && *p != isc_arg_warning;) {
        switch (*p) {
        case isc_arg_gds:
            codes.append(static_cast<long>(p[1]));
            p += 2;
            break;
        case isc_arg_cstring:
            p += 3;
            break;
        default:
            p += 2;
            break;
        }
    }
    return codes;
}

} // namespace

// Builds the exception from a failed status vector: the general text for the SQL code first, then
// the server's own messages, with the component's path in front.
EQXDatabaseError serverError(const FbClient &api, const ISC_STATUS *status, const QObject *component,
                             const QString &operation, const QString &statement)
{
    const int sqlCode = api.sqlcode(status);
    // The value 1 in the first slot marks an error code in the second; otherwise there is no main
    // code and it stays 0.
    const long gdsCode = status[0] == 1 ? static_cast<long>(status[1]) : 0;
    char buffer[1024];
    api.sql_interprete(static_cast<short>(sqlCode), buffer, sizeof buffer);
    // Copied to a QString at once, because the loop below uses the same buffer again.
    const QString sqlMessage = QString::fromLocal8Bit(buffer);
    QString serverText;
    const ISC_STATUS *cursor = status;
    // fb_interpret returns one message per call and moves the cursor on; 0 means that the vector
    // is used up.
    while (api.interpret(buffer, sizeof buffer, &cursor) > 0)
        serverText += fromDb(buffer) + QStringLiteral(".\r\n");
    const QString message =
        componentPath(component) + QStringLiteral(":\r\n") + sqlMessage + QStringLiteral("\r\n") + serverText;
    EQXDatabaseError error(EQXDatabaseError::Kind::Server, message, sqlCode, gdsCode, serverText, sqlMessage);
    error.setGdsCodes(gdsCodesOf(status));
    error.setContext(operation, statement);
    return error;
}

// Removes the blanks that pad a fixed-length column: "AB   " becomes "AB", and a value of blanks
// becomes empty. The result is a view into the caller's bytes and lives no longer than they do.
QByteArrayView trimChar(QByteArrayView bytes)
{
    qsizetype n = bytes.size();
    while (n > 0 && bytes[n - 1] == ' ')
        --n;
    return bytes.first(n);
}

QString fromDb(QByteArrayView bytes) { return CodePage::fromAnsi(bytes); }

QByteArray toDb(const QString &text) { return CodePage::toAnsi(text); }

// Converts text for storing and refuses what would be changed or would not fit. A negative
// maxLength means that no length is checked.
QByteArray toDbChecked(const QString &text, const QObject *component, const QString &target, int maxLength)
{
    QByteArray bytes = toDb(text);
    // A character missing from the code page comes back different, so converting there and back
    // reveals a loss.
    if (fromDb(bytes) != text) {
        QString lost;
        // Runs just for the message: it tests the characters singly and names each lost one once.
        for (const QChar c : text) {
            if (fromDb(toDb(QString(c))) != QString(c) && !lost.contains(c))
                lost += c;
        }
        throw EQXDatabaseError::library(
            component, QStringLiteral("Der Text \"%1\" für %2 enthält Zeichen, die die Datenbank "
                                      "nicht speichern kann: %3")
                           .arg(text, target, lost));
    }
    // Trailing blanks do not count towards the length, so "ABC  " passes for a column of 3; the
    // returned bytes keep them.
    const qsizetype length = trimChar(bytes).size();
    if (maxLength >= 0 && length > maxLength) {
        throw EQXDatabaseError::library(
            component, QStringLiteral("Der Text \"%1\" ist zu lang für %2: %3 Zeichen, erlaubt sind %4.")
                           .arg(text, target)
                           .arg(length)
                           .arg(maxLength));
    }
    return bytes;
}

// ISC dates count days from 1858-11-17; times count 1/10000 seconds.
static constexpr qint64 IscDateBase = 2400001;

// Day 0 is Julian day 2400001. A time value of 36005000 becomes 3600500 ms, which is 01:00:00.500;
// a fraction below a millisecond is dropped.
QDateTime decodeTimestamp(const ISC_TIMESTAMP &ts)
{
    const QDate date = QDate::fromJulianDay(ts.timestamp_date + IscDateBase);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ts.timestamp_time / 10));
    const QDateTime local(date, time);
    // A wall-clock time that the local clock skips (the hour of the change to
    // summer time) exists in the database all the same: it is kept with its
    // date and time as they stand, which is all that is ever read from it.
    return local.isValid() ? local : QDateTime(date, time, Qt::UTC);
}

// The reverse of decodeTimestamp: the date moves back by the same base, and milliseconds times ten
// give the server's unit.
ISC_TIMESTAMP encodeTimestamp(const QDateTime &dt)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(dt.date().toJulianDay() - IscDateBase);
    ts.timestamp_time = static_cast<ISC_TIME>(dt.time().msecsSinceStartOfDay()) * 10;
    return ts;
}

// Replaces named parameters by question marks: "Nummer=:old_nummer" becomes "Nummer=?" with the
// name OLD_NUMMER. A name used twice is listed twice, since names are matched to the marks by
// position. Literals and comments are copied unchanged, so that a colon inside them starts no
// parameter.
ParsedSql parseParams(const QString &sql)
{
    ParsedSql out;
    QString text;
    text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // string literal (dialect 1: both quote kinds), doubled quote inside
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        // A doubled quote belongs to the literal: 'it''s :x' is one literal and
                        // has no parameter.
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing quote j has run to the end of the text; qMin keeps the copy within
            // it.
            text += QStringView(sql).mid(i, qMin(j + 1, n) - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The line break is not part of the copied comment; the next pass takes it as an
            // ordinary character.
            const qsizetype j = sql.indexOf(u'\n', i);
            const qsizetype end = j < 0 ? n : j;
            text += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed comment reaches to the end of the text.
            const qsizetype end = j < 0 ? n : j + 2;
            text += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u':' && i + 1 < n && isNameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            out.names.append(sql.mid(i + 1, j - i - 1).toUpper());
            text += u'?';
            i = j;
        } else {
            text += c;
            ++i;
        }
    }
    // Converted without the loss check that toDbChecked makes for parameter values.
    out.sql = toDb(text);
    return out;
}

// Names cannot be sent as parameters, so they are checked before they become part of a statement.
// An empty name, or one that starts with a digit, throws; a valid one is returned unchanged.
QString checkedIdentifier(const QString &name, const QObject *component)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw EQXDatabaseError::library(component, QStringLiteral("Ungültiger Name: %1").arg(name));
    return name;
}

// ---------------------------------------------------------------- BlobHandle

BlobHandle::~BlobHandle()
{
    // Cleans up a blob left open, for example by an exception between opening and closing. The
    // status is dropped, because a destructor should not throw.
    if (m_handle) {
        Status ignored;
        m_api.close_blob(&ignored, &m_handle);
    }
}

// Closing explicitly lets the caller see an error. After a failure the handle is kept, and the
// destructor tries again.
void BlobHandle::close(Status &st)
{
    m_api.close_blob(&st, &m_handle);
    if (!st.failed())
        m_handle = 0;
}

// ---------------------------------------------------------------- SqlDa

SqlDa::SqlDa(int count) { resize(count); }

// Drops the old descriptors and makes zeroed ones; at least one, since the structure contains a
// first entry. sqln is the room available, sqld the number the server reports as used.
void SqlDa::resize(int count)
{
    count = qMax(count, 1);
    m_da.reset(new char[XSQLDA_LENGTH(count)]());
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(count);
    get()->sqld = 0;
}

// The lowest bit of sqltype marks a nullable column and is masked off to compare types. A VARCHAR
// has its length in two bytes in front of the text, so a VARCHAR of 10 bytes needs 12.
static int storageSize(const XSQLVAR &v)
{
    switch (v.sqltype & ~1) {
    case SQL_VARYING:
        return v.sqllen + 2;
    default:
        return v.sqllen;
    }
}

// Gives the described columns their places in one buffer. Must run after describing and again
// after each resize, which discards the pointers.
void SqlDa::allocateOutput()
{
    const int n = count();
    size_t total = 0;
    std::vector<size_t> offsets(n);
    for (int i = 0; i < n; ++i) {
        offsets[i] = total;
        // Rounds up to a multiple of 8, so that each column starts at an offset divisible by 8: 12
        // bytes take 16.
        total += (storageSize(var(i)) + 7) & ~size_t(7);
    }
    m_buffer.assign(total + 8, 0);
    m_ind.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        // These pointers lead into m_buffer and m_ind, so the offsets are worked out first and
        // neither vector may be resized afterwards.
        var(i).sqldata = m_buffer.data() + offsets[i];
        var(i).sqlind = &m_ind[i];
        // Marks the column as nullable, so that its indicator is used for NULL.
        var(i).sqltype |= 1;
    }
}

// ---------------------------------------------------------------- Statement

Statement::Statement(const FbClient &api, isc_db_handle *db, const QObject *component)
    : m_api(api)
    , m_db(db)
    , m_component(component)
{
}

Statement::~Statement()
{
    // DSQL_drop releases the statement itself, while closeCursor() just closes its result.
    if (m_handle) {
        Status st;
        m_api.dsql_free_statement(&st, &m_handle, DSQL_drop);
    }
}

void Statement::check(const Status &st, const char *operation) const
{
    st.check(m_api, m_component, QLatin1String(operation), m_sql);
}

// Prepares the SQL and describes its columns and parameters. The statement handle is allocated
// once and used again for later texts. Values bound before are lost.
void Statement::prepare(isc_tr_handle *tr, const QString &sql, const ParsedSql &parsed)
{
    m_sql = sql;
    Status st;
    if (!m_handle) {
        m_api.dsql_allocate_statement(&st, m_db, &m_handle);
        check(st, "Allocate");
    }
    m_cursorOpen = false;
    m_out.resize(1);
    // The 1 before the descriptor is the SQL dialect, the same one that parseParams assumes for
    // quotes.
    m_api.dsql_prepare(&st, tr, &m_handle, static_cast<unsigned short>(parsed.sql.size()),
                       parsed.sql.constData(), 1, m_out.get());
    check(st, "Prepare");
    // The server reported more columns than there was room for, so the descriptor grows and is
    // filled again.
    if (m_out.get()->sqld > m_out.get()->sqln) {
        m_out.resize(m_out.get()->sqld);
        m_api.dsql_describe(&st, &m_handle, SQLDA_VERSION1, m_out.get());
        check(st, "Describe");
    }
    m_out.allocateOutput();

    // Sized from the names found by the parser; the server's own count decides if it differs.
    m_in.resize(qMax<int>(1, static_cast<int>(parsed.names.size())));
    m_api.dsql_describe_bind(&st, &m_handle, SQLDA_VERSION1, m_in.get());
    check(st, "DescribeBind");
    if (m_in.get()->sqld > m_in.get()->sqln) {
        m_in.resize(m_in.get()->sqld);
        m_api.dsql_describe_bind(&st, &m_handle, SQLDA_VERSION1, m_in.get());
        check(st, "DescribeBind");
    }
    m_paramNames = parsed.names;
    // binding overwrites the descriptors; what the server described is kept
    m_described.clear();
    for (int i = 0; i < m_in.count(); ++i)
        m_described.push_back({m_in.var(i).sqltype & ~1, m_in.var(i).sqllen});
    m_paramData.assign(m_in.count(), QByteArray());
    // Parameters count as NULL until bind() gives them a value.
    m_paramInd.assign(m_in.count(), -1);

    const char item = isc_info_sql_stmt_type;
    char info[16] = {};
    m_api.dsql_sql_info(&st, &m_handle, 1, &item, sizeof info, info);
    check(st, "Info");
    // The answer holds the item code, two bytes of length and then the value, lowest byte first;
    // that byte is enough for the statement type.
    m_type = info[0] == isc_info_sql_stmt_type ? static_cast<unsigned char>(info[3]) : 0;
}

// Uses the alias, which is the name the statement gives the column, in upper case like the
// parameter names.
QString Statement::columnName(int i) const
{
    const XSQLVAR &v = m_out.var(i);
    return fromDb(QByteArrayView(v.aliasname, v.aliasname_length)).toUpper();
}

// Words the parameter for an error message, by its name or else by its position counted from 1.
QString Statement::paramTarget(int i) const
{
    return QStringLiteral("den Parameter %1")
        .arg(i < m_paramNames.size() ? m_paramNames[i] : QString::number(i + 1));
}

// Asks valueOf for each parameter by name and points the descriptors at the converted data. The
// buffers belong to the statement, so that they last until execute().
void Statement::bind(isc_tr_handle *tr, const std::function<QVariant(const QString &name)> &valueOf)
{
    const int n = m_in.count();
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = m_in.var(i);
        // A parameter without a name in the list is sent as NULL.
        const QVariant value = i < m_paramNames.size() ? valueOf(m_paramNames[i]) : QVariant();
        QByteArray &data = m_paramData[i];
        short &ind = m_paramInd[i];
        // Types are chosen by what prepare() saw, because an earlier bind may have overwritten the
        // descriptor.
        const auto [described, describedLength] = m_described[i];
        ind = 0;
        if (value.isNull()) {
            ind = -1;
            // NULL still gets a buffer, of at least 8 bytes, so that sqldata points to real
            // memory.
            data = QByteArray(qMax<int>(storageSize(v), 8), '\0');
        } else if (described == SQL_BLOB) {
            // Byte arrays go in as they are; other values are converted to text in the database's
            // code page.
            const QByteArray bytes = value.typeId() == QMetaType::QByteArray
                                         ? value.toByteArray()
                                         : toDbChecked(value.toString(), m_component, paramTarget(i));
            ISC_QUAD id{};
            BlobHandle blob(m_api);
            Status st;
            m_api.create_blob2(&st, m_db, tr, blob.handle(), &id, 0, nullptr);
            check(st, "CreateBlob");
            // Written in segments of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464.
            // Empty data writes no segment and makes an empty blob.
            for (qsizetype pos = 0; pos < bytes.size(); pos += 32768) {
                const auto len = static_cast<unsigned short>(qMin<qsizetype>(32768, bytes.size() - pos));
                m_api.put_segment(&st, blob.handle(), len, bytes.constData() + pos);
                check(st, "PutSegment");
            }
            // Closed before its ID is used as the parameter, with errors reported here and not
            // swallowed by the destructor.
            blob.close(st);
            check(st, "CloseBlob");
            data = QByteArray(reinterpret_cast<const char *>(&id), sizeof id);
            v.sqltype = SQL_BLOB + 1;
            v.sqllen = sizeof id;
        } else {
            // the value goes in the type it has; the server converts
            auto set = [&](int type, const void *bytes, qsizetype size) {
                // Copies the bytes, since the callers pass the address of local variables that are
                // gone before the statement runs.
                data = QByteArray(static_cast<const char *>(bytes), size);
                v.sqltype = static_cast<ISC_SHORT>(type + 1);
                v.sqlscale = 0;
                v.sqllen = static_cast<ISC_SHORT>(size);
            };
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long: {
                const qint64 x = value.toLongLong();
                set(SQL_INT64, &x, sizeof x);
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float: {
                const double x = value.toDouble();
                set(SQL_DOUBLE, &x, sizeof x);
                break;
            }
            case QMetaType::QDateTime:
            case QMetaType::QDate: {
                // A plain date is sent as a timestamp at the start of its day.
                const QDateTime dt =
                    value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
                const ISC_TIMESTAMP ts = encodeTimestamp(dt);
                set(SQL_TIMESTAMP, &ts, sizeof ts);
                break;
            }
            default: {
                // a text longer than the column is refused, never cut
                const int room = described == SQL_TEXT || described == SQL_VARYING ? describedLength : -1;
                const QByteArray bytes =
                    value.typeId() == QMetaType::QByteArray
                        ? value.toByteArray()
                        : toDbChecked(value.toString(), m_component, paramTarget(i), room);
                // The length field of the descriptor is a signed 16-bit number, which ends at
                // 32767.
                if (bytes.size() > 32767)
                    throw EQXDatabaseError::library(m_component,
                                                    QStringLiteral("Parameter %1 ist zu lang").arg(i + 1));
                set(SQL_TEXT, bytes.constData(), bytes.size());
                break;
            }
            }
        }
        if (ind < 0)
            v.sqltype |= 1;
        v.sqldata = data.data();
        v.sqlind = &ind;
    }
}

// Runs the prepared statement with the values last bound. A cursor still open from the previous
// run is closed first.
void Statement::execute(isc_tr_handle *tr)
{
    Status st;
    if (m_cursorOpen)
        closeCursor();
    // Not a select but with output columns, such as a procedure call: its one row arrives with the
    // execution and has no cursor.
    const bool singleton = !isSelect() && m_out.count() > 0;
    m_api.dsql_execute2(&st, tr, &m_handle, SQLDA_VERSION1, m_in.count() ? m_in.get() : nullptr,
                        singleton ? m_out.get() : nullptr);
    check(st, "Execute");
    m_cursorOpen = isSelect();
    m_singletonDone = !singleton;
}

// True as long as there is a row to read with value(). After the last row the cursor is closed and
// further calls keep returning false.
bool Statement::fetch()
{
    if (!m_cursorOpen) {
        // an executed procedure delivers its one output row at execution
        if (!m_singletonDone) {
            m_singletonDone = true;
            return true;
        }
        return false;
    }
    Status st;
    const ISC_STATUS rc = m_api.dsql_fetch(&st, &m_handle, SQLDA_VERSION1, m_out.get());
    // 100 is the return code for the end of the rows, not an error.
    if (rc == 100) {
        closeCursor();
        return false;
    }
    check(st, "Fetch");
    return true;
}

// Keeps the statement prepared, so that it can be executed again. The flag is cleared before the
// call, and a failure to close is ignored.
void Statement::closeCursor()
{
    if (!m_cursorOpen)
        return;
    m_cursorOpen = false;
    Status st;
    m_api.dsql_free_statement(&st, &m_handle, DSQL_close);
}

// Sums the rows inserted, updated and deleted by the last execution; rows merely read do not
// count.
int Statement::rowsAffected()
{
    const char item = isc_info_sql_records;
    char info[64] = {};
    Status st;
    m_api.dsql_sql_info(&st, &m_handle, 1, &item, sizeof info, info);
    check(st, "Info");
    if (info[0] != isc_info_sql_records)
        return 0;
    int total = 0;
    // Skips the item code and the two length bytes; counters follow, each with a code, a length in
    // two bytes and the value.
    const char *p = info + 3;
    while (p < info + sizeof info && *p != isc_info_end) {
        const char code = *p;
        const int len = static_cast<unsigned char>(p[1]) | (static_cast<unsigned char>(p[2]) << 8);
        int value = 0;
        // Puts the value together from its lowest byte up: the bytes 3, 1, 0, 0 give 259.
        for (int k = 0; k < len && k < 4; ++k)
            value |= static_cast<unsigned char>(p[3 + k]) << (8 * k);
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count
            || code == isc_info_req_delete_count)
            total += value;
        p += 3 + len;
    }
    return total;
}

// Reads the whole blob into memory, through the transaction it is given. The handle closes itself
// on leaving, also when a check throws.
QByteArray Statement::readBlob(isc_tr_handle *tr, const ISC_QUAD &id)
{
    Status st;
    BlobHandle blob(m_api);
    ISC_QUAD quad = id;
    m_api.open_blob2(&st, m_db, tr, blob.handle(), &quad, 0, nullptr);
    check(st, "OpenBlob");
    QByteArray result;
    char buffer[16384];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = m_api.get_segment(&st, blob.handle(), &got, sizeof buffer, buffer);
        // isc_segment says that the segment was longer than the buffer; the part read is kept and
        // the next call brings the rest.
        if (rc != 0 && rc != isc_segment)
            break;
        result.append(buffer, got);
    }
    // Reaching the end of the blob also sets the status, so that code is let through and other
    // errors throw.
    if (st.failed() && st.vector[1] != isc_segstr_eof)
        check(st, "GetSegment");
    return result;
}

// Converts a column of the current row. NULL becomes an empty QVariant that still carries the
// column's type, so callers can tell the type without a value.
QVariant Statement::value(int column, isc_tr_handle *tr)
{
    const XSQLVAR &v = m_out.var(column);
    const char *d = v.sqldata;
    // Numbers with decimals are stored as whole numbers with a negative scale: 12345 with scale -2
    // becomes 123.45. Without a scale, 64-bit columns stay 64-bit and smaller ones become int.
    auto scaled = [&](qint64 x) -> QVariant {
        if (v.sqlscale == 0)
            return (v.sqltype & ~1) == SQL_INT64 ? QVariant(x) : QVariant(static_cast<int>(x));
        double f = static_cast<double>(x);
        for (int k = 0; k < -v.sqlscale; ++k)
            f /= 10.0;
        return f;
    };
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
        // Fixed-length text loses its padding blanks here; VARCHAR below keeps its own.
        return m_out.isNull(column) ? QVariant(QMetaType(QMetaType::QString))
                                    : QVariant(fromDb(trimChar(QByteArrayView(d, v.sqllen))));
    case SQL_VARYING: {
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::QString));
        short len;
        // memcpy reads the bytes without relying on their alignment or type; the numeric cases
        // below do the same.
        std::memcpy(&len, d, 2);
        return fromDb(QByteArrayView(d + 2, len));
    }
    case SQL_SHORT:
        if (m_out.isNull(column))
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::Int));
        {
            short x;
            std::memcpy(&x, d, 2);
            return scaled(x);
        }
    case SQL_LONG:
        if (m_out.isNull(column))
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::Int));
        {
            ISC_LONG x;
            std::memcpy(&x, d, 4);
            return scaled(x);
        }
    case SQL_INT64:
        if (m_out.isNull(column))
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::LongLong));
        {
            ISC_INT64 x;
            std::memcpy(&x, d, 8);
            return scaled(x);
        }
    case SQL_FLOAT:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::Double));
        {
            float x;
            std::memcpy(&x, d, 4);
            return static_cast<double>(x);
        }
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::Double));
        {
            double x;
            std::memcpy(&x, d, 8);
            return x;
        }
    case SQL_TIMESTAMP:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::QDateTime));
        {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, d, sizeof ts);
            return decodeTimestamp(ts);
        }
    case SQL_TYPE_DATE:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::QDateTime));
        {
            // The time part starts at zero, so a plain date comes back as a QDateTime at midnight.
            ISC_TIMESTAMP ts{};
            std::memcpy(&ts.timestamp_date, d, 4);
            return decodeTimestamp(ts);
        }
    case SQL_TYPE_TIME:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::QTime));
        {
            ISC_TIME t;
            std::memcpy(&t, d, 4);
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10));
        }
    case SQL_BOOLEAN:
        if (m_out.isNull(column))
            return QVariant(QMetaType(QMetaType::Bool));
        return *d != 0;
    case SQL_BLOB: {
        if (m_out.isNull(column))
            return QVariant(QMetaType(v.sqlsubtype == 1 ? QMetaType::QString : QMetaType::QByteArray));
        ISC_QUAD id;
        std::memcpy(&id, d, sizeof id);
        const QByteArray bytes = readBlob(tr, id);
        // Subtype 1 marks a text blob, which is converted to a QString; other subtypes stay raw
        // bytes.
        return v.sqlsubtype == 1 ? QVariant(fromDb(bytes)) : QVariant(bytes);
    }
    default:
        // A column type not handled above gives an invalid QVariant and no error.
        return {};
    }
}

} // namespace qx
