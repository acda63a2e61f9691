/*
 * Talks to the database through the client library's own calls and turns a failed status into an
 * exception carrying the library's text. A connection attaches and keeps a transaction open from
 * construction on. A statement is prepared once on a connection and refers back to it, so the
 * connection must outlive its statements. Executions read the connection's current transaction
 * handle, so statements go on working after a commit has replaced it. Values pass from a map keyed
 * by name into an input descriptor, and rows come back through buffers bound once at preparation.
 */
#pragma once

// The bare client-library side of the benchmarks: an attachment with one
// transaction and a statement prepared once, without any of the program's
// components.

#include "db/QXParams.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <ibase.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

// An error is a leading 1 followed by a non-zero code; a vector holding only warnings has 0 there
// and passes. fb_interpret yields one text per call, moves the pointer on and returns 0 at the
// end, so the message reads "attach: text: text".
inline void check(const ISC_STATUS *status, const char *what)
{
    if (status[0] == 1 && status[1] != 0) {
        char text[512];
        const ISC_STATUS *vector = status;
        QByteArray message(what);
        while (fb_interpret(text, sizeof text, &vector) > 0)
            message += QByteArray(": ") + text;
        throw std::runtime_error(message.toStdString());
    }
}

// An attachment of its own with one transaction, for the bare reference and
// for preparing the data; `path` may name a server ("host/port:file").
class BareConnection
{
public:
    explicit BareConnection(const QString &path, const QByteArray &user = "SYSDBA",
                            const QByteArray &password = {}, const QByteArray &role = {})
    {
        ISC_STATUS_ARRAY status;
        QByteArray dpb;
        // After the version byte, items follow as tag, length and value. The length is a single
        // byte, so a value may have at most 255 bytes.
        dpb.append(char(isc_dpb_version1));
        dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
        if (!password.isEmpty())
            dpb.append(char(isc_dpb_password)).append(char(password.size())).append(password);
        if (!role.isEmpty())
            dpb.append(char(isc_dpb_sql_role_name)).append(char(role.size())).append(role);
        // The four bytes are little-endian, 1 0 0 0, and select dialect 1, the same number the
        // statement calls below pass.
        dpb.append(char(isc_dpb_sql_dialect)).append(char(4)).append("\1\0\0\0", 4);
        const QByteArray file = QFile::encodeName(path);
        isc_attach_database(status, 0, file.constData(), &db, short(dpb.size()), dpb.constData());
        check(status, "attach");
        start();
    }
    BareConnection(const BareConnection &) = delete;
    BareConnection &operator=(const BareConnection &) = delete;
    // Uncommitted work is dropped. The transaction has to end first, because the library refuses
    // to detach while one is active.
    ~BareConnection()
    {
        ISC_STATUS_ARRAY status;
        if (tr)
            isc_rollback_transaction(status, &tr);
        isc_detach_database(status, &db);
    }

    // Needs tr to be 0, as it is at construction and after a successful commit. With nowait a lock
    // conflict is reported at once instead of blocking, so it cannot stall a measurement.
    void start()
    {
        static char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                             isc_tpb_read_committed};
        ISC_STATUS_ARRAY status;
        isc_start_transaction(status, &tr, 1, &db, short(sizeof tpb), tpb);
        check(status, "start");
    }
    void commit()
    {
        ISC_STATUS_ARRAY status;
        isc_commit_transaction(status, &tr);
        check(status, "commit");
        start();
    }
    // Undoes the work but keeps the transaction handle usable, so no start() follows as it does in
    // commit().
    void rollbackRetaining()
    {
        ISC_STATUS_ARRAY status;
        isc_rollback_retaining(status, &tr);
        check(status, "rollback retaining");
    }
    void immediate(const QByteArray &sql)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 1, nullptr);
        check(status, sql.constData());
    }

    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

// A statement prepared once; parameters go in as text, columns come out as
// text (the server converts both).
class BareStatement
{
public:
    BareStatement(BareConnection &connection, const QString &sql)
        : m_connection(connection)
    {
        const qx::ParsedSql parsed = qx::parseParams(sql);
        m_names = parsed.names;
        ISC_STATUS_ARRAY status;
        isc_dsql_allocate_statement(status, &connection.db, &m_handle);
        check(status, "allocate");
        m_out = makeDa(1);
        isc_dsql_prepare(status, &connection.tr, &m_handle, 0, parsed.sql.constData(), 1, out());
        check(status, parsed.sql.constData());
        // The first descriptor has room for one column. A select of 7 columns reports sqld 7
        // against sqln 1, so one for 7 is made and described again; a statement without columns
        // reports 0.
        if (out()->sqld > out()->sqln) {
            m_out = makeDa(out()->sqld);
            isc_dsql_describe(status, &m_handle, 1, out());
            check(status, "describe");
        }
        for (int i = 0; i < out()->sqld; ++i) {
            XSQLVAR &var = out()->sqlvar[i];
            var.sqltype = SQL_VARYING + 1;
            // A 4-byte INTEGER gets 64 bytes, enough for its digits, while a text column of 100
            // bytes keeps its 100.
            var.sqllen = std::max<short>(var.sqllen, 64);
        }
        m_outBuffers.resize(out()->sqld);
        m_outInd.resize(out()->sqld);
        for (int i = 0; i < out()->sqld; ++i) {
            // Two extra bytes hold the length in front of varying text. The descriptor keeps these
            // addresses, so neither vector may be resized afterwards.
            m_outBuffers[i].resize(out()->sqlvar[i].sqllen + 2);
            out()->sqlvar[i].sqldata = m_outBuffers[i].data();
            out()->sqlvar[i].sqlind = &m_outInd[i];
        }
        m_in = makeDa(std::max<int>(1, m_names.size()));
        // Sets sqld, the number of parameters the execution reads; run() replaces the types and
        // lengths filled in here.
        isc_dsql_describe_bind(status, &m_handle, 1, in());
        check(status, "describe bind");
        m_inBuffers.resize(m_names.size());
        m_inInd.resize(m_names.size());
    }
    ~BareStatement()
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    }

    // Runs the statement with the named values; a select returns its first
    // column of its first row.
    QByteArray run(const QMap<QString, QByteArray> &values, bool firstRowOnly = true)
    {
        for (int i = 0; i < m_names.size(); ++i) {
            XSQLVAR &var = in()->sqlvar[i];
            m_inBuffers[i] = values.value(m_names[i]);
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = short(m_inBuffers[i].size());
            var.sqldata = m_inBuffers[i].data();
            // A name missing from the map yields a null array and goes in as NULL, an empty
            // non-null one as empty text. The map is asked again because data() above can turn a
            // null buffer into an empty one.
            m_inInd[i] = values.value(m_names[i]).isNull() ? -1 : 0;
            var.sqlind = &m_inInd[i];
        }
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &m_connection.tr, &m_handle, 1, m_names.isEmpty() ? nullptr : in());
        check(status, "execute");
        // Stays null without a row or for a NULL column, so handing the result to another run()
        // sends NULL.
        QByteArray first;
        if (out()->sqld > 0 && firstRowOnly) {
            if (isc_dsql_fetch(status, &m_handle, 1, out()) == 0 && m_outInd[0] >= 0) {
                const auto *varying = reinterpret_cast<const PARAMVARY *>(m_outBuffers[0].data());
                first =
                    QByteArray(reinterpret_cast<const char *>(varying->vary_string), varying->vary_length);
            }
            // A cursor left open would make the next execution fail. With firstRowOnly false it
            // stays open for fetchAll(), which closes it.
            isc_dsql_free_statement(status, &m_handle, DSQL_close);
        }
        return first;
    }

    // Rows inserted, updated or deleted by the last execution (asked the
    // server).
    int rowsAffected()
    {
        const char item = isc_info_sql_records;
        char info[64] = {};
        ISC_STATUS_ARRAY status;
        isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof info, info);
        check(status, "info");
        int total = 0;
        // Skips the 3-byte header, then walks entries of tag, 2-byte length and count. A 4-byte
        // count makes p advance by 7; an update of 3 rows adds 3 and zeros for inserts and
        // deletes. Rows merely read are left out.
        for (const char *p = info + 3; p < info + sizeof info && *p != isc_info_end;) {
            const int length = isc_vax_integer(p + 1, 2);
            if (*p != isc_info_req_select_count)
                total += isc_vax_integer(p + 3, short(length));
            p += 3 + length;
        }
        return total;
    }

    // Runs a select with the named values and fetches every row; their number.
    int fetchAll(const QMap<QString, QByteArray> &values)
    {
        run(values, false);
        int rows = 0;
        ISC_STATUS_ARRAY status;
        while (isc_dsql_fetch(status, &m_handle, 1, out()) == 0)
            ++rows;
        isc_dsql_free_statement(status, &m_handle, DSQL_close);
        return rows;
    }

private:
    static std::unique_ptr<char[]> makeDa(int n)
    {
        // Raw storage, since the structure ends in an array whose length n is known only at run
        // time; sqln tells the library how many entries fit.
        auto da = std::make_unique<char[]>(XSQLDA_LENGTH(n));
        std::fill_n(da.get(), XSQLDA_LENGTH(n), 0);
        auto *x = reinterpret_cast<XSQLDA *>(da.get());
        x->version = SQLDA_VERSION1;
        x->sqln = short(n);
        return da;
    }
    XSQLDA *in() { return reinterpret_cast<XSQLDA *>(m_in.get()); }
    XSQLDA *out() { return reinterpret_cast<XSQLDA *>(m_out.get()); }

    BareConnection &m_connection;
    isc_stmt_handle m_handle = 0;
    QStringList m_names;
    std::unique_ptr<char[]> m_in, m_out;
    std::vector<QByteArray> m_inBuffers;
    std::vector<short> m_inInd;
    std::vector<QByteArray> m_outBuffers;
    std::vector<short> m_outInd;
};
