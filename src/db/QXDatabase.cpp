#include "db/QXDatabase.h"

#include "db/QXClient.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"

#include <exception>

TQXDatabase::TQXDatabase(QObject *owner)
    : QObject(owner)
    , m_interbaseDll(QStringLiteral("libgds.so"))
    , m_firebirdDll(QStringLiteral("libfbclient.so.2"))
    , m_libraryName(QStringLiteral("libfbclient.so.2"))
{
}

TQXDatabase::~TQXDatabase()
{
    if (Connected()) {
        try {
            SetConnected(false);
        } catch (...) {
            // a destructor cannot report; the handles are gone either way
            logDroppedError(this, "Disconnect");
        }
    }
    qDeleteAll(m_generatorQueries);
}

int TQXDatabase::DBParamsIndexOfName(const QString &name) const
{
    for (int i = 0; i < m_dbParams.size(); ++i) {
        if (m_dbParams[i].section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TQXDatabase::DoConnect()
{
    if (Connected())
        return;
    m_libraryName = m_dbName.toLower().contains(QStringLiteral(".fdb")) ? m_firebirdDll : m_interbaseDll;
}

void TQXDatabase::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (!value) {
        detach();
        return;
    }
    DoConnect();
    const qx::FbClient &api = qx::FbClient::load(m_libraryName, this);

    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    auto add = [&dpb](char item, const QByteArray &value) {
        dpb.append(item);
        dpb.append(char(qMin<qsizetype>(value.size(), 255)));
        dpb.append(value.left(255));
    };
    static const std::pair<const char *, char> known[] = {
        {"user_name", char(isc_dpb_user_name)},
        {"password", char(isc_dpb_password)},
        {"sql_role_name", char(isc_dpb_sql_role_name)},
    };
    for (const QString &line : std::as_const(m_dbParams)) {
        const QString name = line.section(u'=', 0, 0).trimmed();
        const QString val = line.section(u'=', 1);
        for (const auto &[key, item] : known) {
            if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                add(item, qx::toDb(val));
        }
    }
    add(char(isc_dpb_sql_dialect), QByteArray(1, char(m_dialect)));
    // The file name goes out in the file system's encoding (UTF-8), not as
    // table text; the item tells the engine so.
    add(char(isc_dpb_utf8_filename), QByteArray());

    const QByteArray name = m_dbName.toUtf8();
    qx::Status st;
    isc_db_handle handle = 0;
    api.attach_database(&st, static_cast<short>(name.size()), name.constData(), &handle,
                        static_cast<short>(dpb.size()), dpb.constData());
    st.check(api, this, QStringLiteral("Attach"));
    m_api = &api;
    m_handle = handle;
}

void TQXDatabase::detach()
{
    // Users remove themselves from the list while they let go. Every one of
    // them is told and the attachment ends even when one fails (an event
    // handler that throws): none may keep handles into it. The first failure
    // is passed on afterwards.
    std::exception_ptr userError;
    const QList<QXDatabaseUser *> users = m_users;
    for (QXDatabaseUser *user : users) {
        try {
            if (m_users.contains(user))
                user->databaseDisconnecting();
        } catch (...) {
            if (!userError)
                userError = std::current_exception();
        }
    }
    qx::Status st;
    m_api->detach_database(&st, &m_handle);
    m_handle = 0;
    st.check(*m_api, this, QStringLiteral("Detach"));
    if (userError)
        std::rethrow_exception(userError);
}

void TQXDatabase::addUser(QXDatabaseUser *user)
{
    if (!m_users.contains(user))
        m_users.append(user);
}

void TQXDatabase::removeUser(QXDatabaseUser *user) { m_users.removeAll(user); }

void TQXDatabase::checkConnected(const QObject *component) const
{
    if (!Connected())
        throw EQXDatabaseError::library(component, QStringLiteral("Die Datenbank ist nicht verbunden"));
}

qint64 TQXDatabase::Gen_Id(const QString &generator, int step, TQXTransaction *transaction)
{
    const QString sql = QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE")
                            .arg(qx::checkedIdentifier(generator, this))
                            .arg(step);
    // Prepared once and kept with the connection: a key costs one round trip
    // to the server, not two.
    TQXQuery *&query = m_generatorQueries[sql];
    if (!query) {
        query = new TQXQuery(this);
        query->SetDatabase(this);
        query->SetOptions(TQXQuery::qoStartTransaction);
        query->SetSQL(sql);
    }
    query->SetTransaction(transaction ? transaction : DefaultTransaction());
    query->ExecQuery();
    const qint64 id = query->Fields(0).AsInt64();
    query->Close();
    return id;
}
