/*
 * Gives tests a direct connection through Firebird's C API. The constructor attaches and the
 * destructor detaches; in between, execute() and rows() each run in a Transaction of their own
 * that is committed at the end. Every API call whose result matters goes through check(), which
 * throws an Error with the server's text and SQL code, and the small owner types then roll back
 * and free what was open. rows() turns each column into text with columnText(), and value() is its
 * first cell.
 */
#include "TestConnection.h"

#include "platform/CodePage.h"

#include <QDateTime>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Status = ISC_STATUS_ARRAY;

QString statusText(const ISC_STATUS *status)
{
    QStringList lines;
    const ISC_STATUS *vector = status;
    char buffer[1024];
    // Each call translates one message, moves `vector` on to the next and returns 0 after the
    // last.
    while (fb_interpret(buffer, sizeof buffer, &vector) > 0)
        lines << CodePage::fromAnsi(buffer);
    return lines.join(QLatin1Char('\n'));
}

void check(const ISC_STATUS *status, const QString &context)
{
    // The vector reports an error when it begins with 1 and a code other than 0; with code 0 the
    // call succeeded, even if warnings follow.
    if (status[0] == 1 && status[1] != 0)
        throw TestConnection::Error(context + QStringLiteral(": ") + statusText(status), isc_sqlcode(status));
}

// Transaction that rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(isc_db_handle *db)
    {
        // With nowait, a row locked by another transaction gives an error at once instead of
        // blocking the test.
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                                   isc_tpb_read_committed};
        Status status;
        isc_start_transaction(status, &handle, 1, db, short(sizeof tpb), tpb);
        check(status, QStringLiteral("start transaction"));
    }
    ~Transaction()
    {
        // A successful commit sets the handle to 0, so only an unfinished transaction is rolled
        // back. The status is not checked, as a destructor must not throw.
        if (handle) {
            Status status;
            isc_rollback_transaction(status, &handle);
        }
    }
    void commit()
    {
        Status status;
        isc_commit_transaction(status, &handle);
        check(status, QStringLiteral("commit"));
    }
    isc_tr_handle handle = 0;
};

class Statement
{
public:
    explicit Statement(isc_db_handle *db)
    {
        Status status;
        isc_dsql_allocate_statement(status, db, &handle);
        check(status, QStringLiteral("allocate statement"));
    }
    ~Statement()
    {
        Status status;
        isc_dsql_free_statement(status, &handle, DSQL_drop);
    }
    isc_stmt_handle handle = 0;
};

struct Sqlda
{
    explicit Sqlda(int columns)
        : bytes(XSQLDA_LENGTH(columns))
    {
        get()->version = SQLDA_VERSION1;
        get()->sqln = short(columns);
    }
    // XSQLDA ends in an array of column entries whose length is known only at run time, so it lies
    // in a byte buffer sized for it.
    XSQLDA *get() { return reinterpret_cast<XSQLDA *>(bytes.data()); }
    std::vector<char> bytes;
};

// `scale` is minus the number of decimals. The digits are padded so that one stands before the
// point: 5 with scale -2 becomes "005" and then "0.05", and -1234 becomes "-12.34".
QString scaled(qint64 value, int scale)
{
    if (scale >= 0)
        return QString::number(value);
    QString digits = QString::number(value < 0 ? -value : value).rightJustified(-scale + 1, QLatin1Char('0'));
    digits.insert(digits.size() + scale, QLatin1Char('.'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString columnText(const XSQLVAR &var)
{
    // The lowest bit of the type says that the column may be null, and a negative indicator that
    // it is. The result is then a null string; the bit is masked out for the comparison below.
    if ((var.sqltype & 1) && *var.sqlind < 0)
        return {};
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        // A CHAR column comes in its full length, with its trailing blanks.
        return CodePage::fromAnsi(QByteArrayView(var.sqldata, var.sqllen));
    // The data begins with a two-byte length, followed by the text.
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, var.sqldata, sizeof length);
        return CodePage::fromAnsi(QByteArrayView(var.sqldata + 2, length));
    }
    case SQL_SHORT:
        return scaled(*reinterpret_cast<short *>(var.sqldata), var.sqlscale);
    case SQL_LONG:
        return scaled(*reinterpret_cast<ISC_LONG *>(var.sqldata), var.sqlscale);
    case SQL_INT64:
        return scaled(*reinterpret_cast<ISC_INT64 *>(var.sqldata), var.sqlscale);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Six significant digits by default: 1234567.8 becomes "1.23457e+06".
        return QString::number(*reinterpret_cast<double *>(var.sqldata));
    case SQL_FLOAT:
        return QString::number(*reinterpret_cast<float *>(var.sqldata));
    case SQL_TIMESTAMP: {
        tm t{};
        isc_decode_timestamp(reinterpret_cast<ISC_TIMESTAMP *>(var.sqldata), &t);
        // tm counts years from 1900 and months from 0: 124, 0 and 15 give 2024-01-15. Fractions of
        // a second are dropped.
        return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime(t.tm_hour, t.tm_min, t.tm_sec))
            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    default:
        return QStringLiteral("<type %1>").arg(var.sqltype & ~1);
    }
}

bool isProcedureCall(isc_stmt_handle &statement)
{
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    Status status;
    isc_dsql_sql_info(status, &statement, sizeof items, items, sizeof buffer, buffer);
    check(status, QStringLiteral("statement type"));
    // The answer is one byte for the item, two for the length and then the value, low byte first:
    // a length of 4, 0 is followed by the statement type in four bytes.
    const short length = short(isc_vax_integer(buffer + 1, 2));
    return buffer[0] == isc_info_sql_stmt_type
           && isc_vax_integer(buffer + 3, length) == isc_info_sql_stmt_exec_procedure;
}

} // namespace

TestConnection::Error::Error(const QString &text, long code)
    : std::runtime_error(text.toStdString())
    , sqlCode(code)
{
}

TestConnection::TestConnection(const QString &database, const QString &user, const QString &password,
                               const QString &role)
{
    QByteArray dpb(1, char(isc_dpb_version1));
    // Each entry is the item, one byte for the length and the text, so a text may have at most 255
    // bytes.
    auto add = [&dpb](char item, const QString &text) {
        const QByteArray bytes = CodePage::toAnsi(text);
        dpb += item;
        dpb += char(bytes.size());
        dpb += bytes;
    };
    add(isc_dpb_user_name, user);
    if (!password.isEmpty())
        add(isc_dpb_password, password);
    if (!role.isEmpty())
        add(isc_dpb_sql_role_name, role);
    // A number entry: length 1, value 1. SQL dialect 1 is also what the statement calls below
    // pass.
    dpb += char(isc_dpb_sql_dialect);
    dpb += char(1);
    dpb += char(1);

    const QByteArray name = CodePage::toAnsi(database);
    Status status;
    isc_attach_database(status, short(name.size()), name.constData(), &m_db, short(dpb.size()),
                        dpb.constData());
    // When this throws, the destructor does not run, so nothing is detached that was never
    // attached.
    check(status, QStringLiteral("attach ") + database);
}

TestConnection::~TestConnection()
{
    Status status;
    isc_detach_database(status, &m_db);
}

void TestConnection::execute(const QStringList &statements)
{
    // One transaction for the whole list: if the third statement fails, the first two are rolled
    // back with it.
    Transaction transaction(&m_db);
    for (const QString &sql : statements) {
        const QByteArray bytes = CodePage::toAnsi(sql);
        Status status;
        isc_dsql_execute_immediate(status, &m_db, &transaction.handle, 0, bytes.constData(), 1, nullptr);
        check(status, sql);
    }
    transaction.commit();
}

QList<QStringList> TestConnection::rows(const QString &select)
{
    Transaction transaction(&m_db);
    Statement statement(&m_db);
    const QByteArray bytes = CodePage::toAnsi(select);
    Status status;
    // Room for one column is enough to learn the number: for a select of three, prepare sets sqld
    // to 3, and the second structure is made that large for describe to fill.
    Sqlda out(1);
    isc_dsql_prepare(status, &transaction.handle, &statement.handle, 0, bytes.constData(), 1, out.get());
    check(status, select);
    Sqlda columns(out.get()->sqld);
    isc_dsql_describe(status, &statement.handle, 1, columns.get());
    check(status, select);

    XSQLDA *sqlda = columns.get();
    std::vector<std::unique_ptr<char[]>> buffers;
    // Sized once and never grown, because the column entries point into it.
    std::vector<short> nulls(size_t(sqlda->sqld));
    for (int i = 0; i < sqlda->sqld; ++i) {
        XSQLVAR &var = sqlda->sqlvar[i];
        // A VARCHAR needs two more bytes for its length: one of 10 bytes takes 12.
        const int size = (var.sqltype & ~1) == SQL_VARYING ? var.sqllen + 2 : var.sqllen;
        buffers.emplace_back(new char[size_t(size) + 1]);
        var.sqldata = buffers.back().get();
        var.sqlind = &nulls[size_t(i)];
    }
    QList<QStringList> result;
    // Every fetch overwrites the same buffers, so a row has to be taken before the next one is
    // read.
    const auto takeRow = [&result, sqlda] {
        QStringList row;
        for (int i = 0; i < sqlda->sqld; ++i)
            row << columnText(sqlda->sqlvar[i]);
        result << row;
    };
    if (isProcedureCall(statement.handle)) {
        // An executable procedure returns its one row from the execution.
        isc_dsql_execute2(status, &transaction.handle, &statement.handle, 1, nullptr, sqlda);
        check(status, select);
        takeRow();
    } else {
        isc_dsql_execute(status, &transaction.handle, &statement.handle, 1, nullptr);
        check(status, select);
        // 100 marks the end of the rows. Any other result is either a row or an error, which
        // check() tells apart.
        while (isc_dsql_fetch(status, &statement.handle, 1, sqlda) != 100) {
            check(status, select);
            takeRow();
        }
    }
    transaction.commit();
    return result;
}

// No row, no column and a null column all give the same null string.
QString TestConnection::value(const QString &select) { return rows(select).value(0).value(0); }
