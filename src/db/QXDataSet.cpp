#include "db/QXDataSet.h"

#include "db/QXClient.h"
#include "db/QXDataSource.h"
#include "db/QXRowStore.h"
#include "db/QXUserFeedback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// The hourglass while the dataset works, restored on every path.
using WaitCursor = QXWaitCursor;

qx::SlotKind slotOf(const TQXField *f)
{
    switch (f->DataType()) {
    case ftString:
    case ftMemo:
    case ftBlob:
        return qx::SlotKind::Bytes;
    case ftFloat:
        return qx::SlotKind::Double;
    case ftDateTime:
    case ftTime:
        return qx::SlotKind::DateTime;
    case ftBoolean:
        return qx::SlotKind::Bool;
    case ftSmallint:
    case ftInteger:
        return qx::SlotKind::Int32;
    default:
        return qx::SlotKind::Int64;
    }
}

QMetaType::Type storedType(const TQXField *f)
{
    switch (f->DataType()) {
    case ftString:
    case ftMemo: return QMetaType::QString;
    case ftBlob: return QMetaType::QByteArray;
    case ftFloat: return QMetaType::Double;
    case ftDateTime: return QMetaType::QDateTime;
    case ftTime: return QMetaType::QTime;
    case ftBoolean: return QMetaType::Bool;
    case ftLargeint:
    case ftBCD: return QMetaType::LongLong;
    default: return QMetaType::Int;
    }
}

QVariant nullOf(const TQXField *f)
{
    return QVariant(QMetaType(storedType(f)));
}

qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

qint64 packTimestamp(const ISC_TIMESTAMP &ts)
{
    return (static_cast<qint64>(ts.timestamp_date) << 32) | ts.timestamp_time;
}

ISC_TIMESTAMP unpackTimestamp(qint64 x)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(x >> 32);
    ts.timestamp_time = static_cast<ISC_TIME>(x & 0xffffffff);
    return ts;
}

bool isText(const TQXField *f)
{
    return f->DataType() == ftString || f->DataType() == ftMemo;
}

// A stored value as a cell; `holder` keeps the bytes.
qx::Cell cellFromStored(const TQXField *f, const QVariant &v, QByteArray &holder)
{
    qx::Cell c;
    if (v.isNull())
        return c;
    c.null = false;
    switch (slotOf(f)) {
    case qx::SlotKind::Bytes:
        holder = f->DataType() == ftBlob ? v.toByteArray() : qx::toDb(v.toString());
        c.bytes = holder;
        break;
    case qx::SlotKind::Double:
        c.d = v.toDouble();
        break;
    case qx::SlotKind::DateTime:
        if (v.typeId() == QMetaType::QTime)
            c.i = packTimestamp(qx::encodeTimestamp(QDateTime(QDate(1858, 11, 17), v.toTime())));
        else
            c.i = packTimestamp(qx::encodeTimestamp(v.toDateTime()));
        break;
    case qx::SlotKind::Bool:
        c.i = v.toBool();
        break;
    case qx::SlotKind::Int32:
    case qx::SlotKind::Int64:
        c.i = v.toLongLong();
        break;
    }
    return c;
}

QVariant storedFromCell(const TQXField *f, const qx::Cell &c)
{
    if (c.null)
        return nullOf(f);
    switch (f->DataType()) {
    case ftString:
    case ftMemo: return qx::fromDb(c.bytes);
    case ftBlob: return c.bytes.toByteArray();
    case ftFloat: return c.d;
    case ftDateTime: return qx::decodeTimestamp(unpackTimestamp(c.i));
    case ftTime: return qx::decodeTimestamp(unpackTimestamp(c.i)).time();
    case ftBoolean: return c.i != 0;
    case ftLargeint:
    case ftBCD: return c.i;
    default: return static_cast<int>(c.i);
    }
}

QVariant storedFromCell(const TQXField *f, const qx::RowStore &rows, int row, int slot)
{
    return storedFromCell(f, rows.cellAt(row, slot));
}

// A column of the statement's current row as a cell for field `f`, read
// straight from the client's buffer where the types agree.
qx::Cell cellFromColumn(qx::Statement &st, int column, const TQXField *f, isc_tr_handle *tr, QByteArray &holder)
{
    qx::Cell c;
    const XSQLVAR &v = st.output().var(column);
    if (*v.sqlind < 0)
        return c;
    c.null = false;
    const char *d = v.sqldata;
    const int type = v.sqltype & ~1;
    const qx::SlotKind slot = slotOf(f);
    auto scaledInt = [&](qint64 x) {
        // integer column into an integer or exact decimal field
        const int from = -v.sqlscale;
        const int to = f->DataType() == ftBCD ? f->Scale() : 0;
        if (slot == qx::SlotKind::Double) {
            c.d = static_cast<double>(x) / static_cast<double>(pow10(from));
        } else if (to >= from) {
            c.i = x * pow10(to - from);
        } else {
            const qint64 p = pow10(from - to);
            c.i = (x >= 0 ? x + p / 2 : x - p / 2) / p;
        }
    };
    if (slot == qx::SlotKind::Bytes && (type == SQL_TEXT || type == SQL_VARYING || type == SQL_BLOB)) {
        if (type == SQL_TEXT) {
            c.bytes = qx::trimChar(QByteArrayView(d, v.sqllen));
        } else if (type == SQL_VARYING) {
            short len;
            std::memcpy(&len, d, 2);
            c.bytes = QByteArrayView(d + 2, len);
        } else {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            holder = st.readBlob(tr, id);
            c.bytes = holder;
        }
        return c;
    }
    if (slot == qx::SlotKind::Int32 || slot == qx::SlotKind::Int64 || slot == qx::SlotKind::Double) {
        switch (type) {
        case SQL_SHORT: { short x; std::memcpy(&x, d, 2); scaledInt(x); return c; }
        case SQL_LONG: { ISC_LONG x; std::memcpy(&x, d, 4); scaledInt(x); return c; }
        case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, d, 8); scaledInt(x); return c; }
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
        case SQL_FLOAT: {
            double x;
            if (type == SQL_FLOAT) { float y; std::memcpy(&y, d, 4); x = y; } else { std::memcpy(&x, d, 8); }
            if (slot == qx::SlotKind::Double)
                c.d = x;
            else
                c.i = std::llround(x * static_cast<double>(pow10(f->DataType() == ftBCD ? f->Scale() : 0)));
            return c;
        }
        default: break;
        }
    }
    if (slot == qx::SlotKind::DateTime && (type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME)) {
        ISC_TIMESTAMP ts{};
        if (type == SQL_TIMESTAMP)
            std::memcpy(&ts, d, sizeof ts);
        else if (type == SQL_TYPE_DATE)
            std::memcpy(&ts.timestamp_date, d, 4);
        else
            std::memcpy(&ts.timestamp_time, d, 4);
        c.i = packTimestamp(ts);
        return c;
    }
    if (slot == qx::SlotKind::Bool && type == SQL_BOOLEAN) {
        c.i = *d != 0;
        return c;
    }
    // types that differ: through the field's own conversion; a money field's
    // gross/net step is for values entered, not for values read
    const QVariant value = st.value(column, tr);
    if (const auto *money = qobject_cast<const TQXCurrencyField *>(f))
        return cellFromStored(f, money->TQXFloatField::toStored(value), holder);
    return cellFromStored(f, f->toStored(value), holder);
}

} // namespace

// Runs `step`; a database error goes to `handler` (action preset to fail):
// retry runs the step again, abort drops the error (false), fail raises it.
template <typename Step>
static bool withErrorEvent(TQXDataSet *dataSet, const TQXDataSet::TDataSetErrorEvent &handler, Step step)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (const EQXDatabaseError &e) {
            TDataAction action = daFail;
            if (handler)
                handler(dataSet, e, action);
            if (action == daRetry)
                continue;
            if (action == daAbort)
                return false;
            throw;
        }
    }
}

// ---------------------------------------------------------------- construction

TQXDataSet::TQXDataSet(QObject *owner)
    : QObject(owner)
{
    m_masterTimer.setSingleShot(true);
    m_masterTimer.setInterval(300);
    connect(&m_masterTimer, &QTimer::timeout, this, [this] {
        // nobody called: the error gets the standard report
        try {
            followMaster();
        } catch (const std::exception &e) {
            showUnhandledError(e);
        }
    });
}

TQXDataSet::~TQXDataSet()
{
    OnCanClose = nullptr;
    if (m_dataSource)
        m_dataSource->removeDetail(this);
    try {
        if (Active())
            internalClose();
    } catch (const EQXDatabaseError &) {
    }
    freeStatements();
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    // fields are children; they must not call back into a half-destroyed dataset
    for (TQXField *f : std::as_const(m_fields))
        f->disconnect();
    const QList<TQXField *> fields = m_fields;
    m_fields.clear();
    qDeleteAll(fields);
}

void TQXDataSet::SetDatabase(TQXDatabase *db)
{
    if (db == m_database)
        return;
    Close();
    m_database = db;
}

void TQXDataSet::SetTransaction(TQXTransaction *t)
{
    if (t == m_transaction)
        return;
    Close();
    m_transaction = t;
}

TQXTransaction *TQXDataSet::usedTransaction() const
{
    if (m_transaction)
        return m_transaction;
    return m_database ? m_database->DefaultTransaction() : nullptr;
}

TQXDatabase *TQXDataSet::usedDatabase() const
{
    if (m_database)
        return m_database;
    TQXTransaction *tr = usedTransaction();
    return tr ? tr->DefaultDatabase() : nullptr;
}

void TQXDataSet::SetSelectSQL(const QString &sql)
{
    Close();
    m_select.reset();
    m_selectSQL = sql;
    std::vector<TQXSQLVar> params;
    for (const QString &name : qx::parseParams(sql).names) {
        if (std::none_of(params.begin(), params.end(), [&](const TQXSQLVar &p) { return p.Name() == name; })) {
            params.emplace_back(name);
            if (TQXSQLVar *old = FindParam(name))
                params.back().SetValue(old->Value());
        }
    }
    m_params = std::move(params);
}

void TQXDataSet::SetInsertSQL(const QString &sql) { m_insert.reset(); m_insertSQL = sql; }
void TQXDataSet::SetUpdateSQL(const QString &sql) { m_update.reset(); m_updateSQL = sql; }
void TQXDataSet::SetDeleteSQL(const QString &sql) { m_delete.reset(); m_deleteSQL = sql; }
void TQXDataSet::SetRefreshSQL(const QString &sql) { m_refresh.reset(); m_refreshSQL = sql; }

TQXSQLVar &TQXDataSet::Params(int index)
{
    if (index < 0 || index >= ParamCount())
        throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 gibt es nicht").arg(index));
    return m_params[index];
}

TQXSQLVar *TQXDataSet::FindParam(const QString &name)
{
    return findVar(m_params, name);
}

TQXSQLVar &TQXDataSet::ParamByName(const QString &name)
{
    if (TQXSQLVar *p = FindParam(name))
        return *p;
    throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 nicht gefunden").arg(name));
}

void TQXDataSet::SetLoadToMem(bool v)
{
    m_loadToMem = v;
    if (v && Active())
        FetchAll();
}

TQXDataSource *TQXDataSet::DataSource() const
{
    return m_dataSource;
}

void TQXDataSet::SetDataSource(TQXDataSource *source)
{
    if (m_dataSource) {
        disconnect(m_dataSource, nullptr, this, nullptr);
        m_dataSource->removeDetail(this);
    }
    m_dataSource = source;
    if (m_dataSource) {
        connect(m_dataSource, &TQXDataSource::masterMoved, this, &TQXDataSet::masterChanged);
        m_dataSource->addDetail(this);
    }
}

void TQXDataSet::addSource(TQXDataSource *source)
{
    if (!m_sources.contains(source))
        m_sources.append(source);
}

void TQXDataSet::removeSource(TQXDataSource *source)
{
    m_sources.removeAll(source);
}

bool TQXDataSet::detailsMayMove()
{
    const QList<QPointer<TQXDataSource>> sources = m_sources;
    for (const QPointer<TQXDataSource> &source : sources) {
        if (source && !source->detailsMayMove())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- fields

void TQXDataSet::addField(TQXField *field)
{
    if (Active() && !m_creatingFields)
        throw EQXDatabaseError::library(this, QStringLiteral("Felder können nur bei geschlossener Datenmenge angelegt werden"));
    m_fields.append(field);
    field->m_index = static_cast<int>(m_fields.size()) - 1;
    if (m_creatingFields)
        m_autoFields.append(field);
}

void TQXDataSet::removeField(TQXField *field)
{
    m_fields.removeAll(field);
    m_autoFields.removeAll(field);
    field->m_index = -1;
    for (int f = 0; f < m_fields.size(); ++f)
        m_fields[f]->m_index = f;
}

TQXField *TQXDataSet::FindField(const QString &name) const
{
    for (TQXField *f : m_fields) {
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

TQXField *TQXDataSet::FieldByName(const QString &name) const
{
    if (TQXField *f = FindField(name))
        return f;
    throw EQXDatabaseError::library(this, QStringLiteral("Feld '%1' nicht gefunden").arg(name));
}

void TQXDataSet::fieldPropertyChanged(TQXField *)
{
    if (Active())
        Q_EMIT reset();
}

TQXField *TQXDataSet::CreateField(const QString &name, int sqlType, int sqlScale, int sqlSubType, int sqlLen)
{
    switch (sqlType) {
    case SQL_TEXT:
    case SQL_VARYING:
        return new TQXStringField(this, name, sqlLen);
    case SQL_SHORT:
    case SQL_LONG:
        if (sqlScale == 0)
            return new TQXIntegerField(this, name, sqlType == SQL_SHORT ? ftSmallint : ftInteger);
        return new TQXBCDField(this, name, -sqlScale);
    case SQL_INT64:
        return new TQXBCDField(this, name, -sqlScale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return new TQXCurrencyField(this, name);
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
        return new TQXDateField(this, name);
    case SQL_TYPE_TIME:
        return new TQXField(this, name, ftTime);
    case SQL_BLOB:
        return new TQXBlobField(this, name, sqlSubType == 1 ? ftMemo : ftBlob);
    case SQL_BOOLEAN:
        return new TQXBooleanField(this, name);
    default:
        return new TQXStringField(this, name, 20);
    }
}

QVariant TQXDataSet::storedValue(const TQXField *field) const
{
    const int f = field->Index();
    if (f < 0 || m_state == dsInactive)
        return nullOf(field);
    if (m_state == dsEdit || m_state == dsInsert)
        return m_edit[f];
    if (m_state == dsCalcFields) {
        if (field->FieldKind() == fkCalculated)
            return m_calc[f];
        return storedFromCell(field, (*m_calcCells)[f]);
    }
    if (m_current < 0)
        return nullOf(field);
    return storedFromCell(field, *m_rows, m_current, f);
}

QVariant TQXDataSet::storedValueAt(int row, const TQXField *field) const
{
    const int f = field->Index();
    if (f < 0 || !m_rows || row < 0 || row >= m_rows->count())
        return nullOf(field);
    if (row == m_current && (m_state == dsEdit || (m_state == dsInsert && m_insertAt < 0)))
        return m_edit[f];
    return storedFromCell(field, *m_rows, row, f);
}

void TQXDataSet::setStoredValue(TQXField *field, const QVariant &stored)
{
    const int f = field->Index();
    if (f < 0)
        return;
    if (m_state == dsCalcFields && field->FieldKind() == fkCalculated) {
        m_calc[f] = stored;
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        throw EQXDatabaseError::library(this, QStringLiteral("Die Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus"));
    m_edit[f] = stored;
    Q_EMIT fieldChanged(field);
}

qint64 TQXDataSet::cacheBytes() const
{
    return m_rows ? m_rows->bytes() + static_cast<qint64>(m_rows->count()) * static_cast<qint64>(sizeof(void *)) : 0;
}

// ---------------------------------------------------------------- open and close

void TQXDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (!value) {
        if (OnCanClose) {
            bool canClose = true;
            OnCanClose(this, canClose);
            if (!canClose)
                return;
        }
        DoBeforeClose();
        if (m_postOnMasterScroll && (m_state == dsEdit || m_state == dsInsert)) {
            // the post error handler answered abort: as with a failing post,
            // the edit is cancelled and the dataset stays open
            Cancel();
            return;
        }
        internalClose();
        return;
    }
    withErrorEvent(this, OnOpenError, [this] {
        try {
            openCursor();
            DoAfterOpen();
        } catch (...) {
            internalClose();
            throw;
        }
    });
}

void TQXDataSet::openCursor()
{
    TQXTransaction *tr = usedTransaction();
    TQXDatabase *db = usedDatabase();
    if (!db)
        throw EQXDatabaseError::library(this, QStringLiteral("Keine Datenbank zugeordnet"));
    if (!tr)
        throw EQXDatabaseError::library(this, QStringLiteral("Keine Transaktion zugeordnet"));
    db->checkConnected(this);
    tr->ensureActive();
    WaitCursor wait;
    if (m_statementDb != db) {
        freeStatements();
        m_statementDb = db;
        db->addUser(this);
    }
    if (!m_select) {
        auto st = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
        st->prepare(tr->handle(), m_selectSQL);
        m_select = std::move(st);
    }
    QList<QVariant> values;
    TQXDataSet *master = m_dataSource ? m_dataSource->DataSet() : nullptr;
    for (const QString &name : m_select->paramNames()) {
        TQXField *masterField = master && master->Active() ? master->FindField(name) : nullptr;
        values.append(masterField ? masterField->Value() : FindParam(name)->Value());
    }
    m_select->bind(tr->handle(), values);
    m_select->execute(tr->handle());
    m_registeredTransaction = tr;
    tr->addUser(this);

    // fields: the persistent ones, else one per column
    if (m_fields.isEmpty()) {
        m_creatingFields = true;
        try {
            for (int c = 0; c < m_select->columnCount(); ++c) {
                const XSQLVAR &v = m_select->output().var(c);
                CreateField(m_select->columnName(c), v.sqltype & ~1, v.sqlscale, v.sqlsubtype, v.sqllen);
            }
        } catch (...) {
            m_creatingFields = false;
            throw;
        }
        m_creatingFields = false;
    }
    m_fieldColumn.assign(m_fields.size(), -1);
    std::vector<qx::SlotKind> slots;
    for (int f = 0; f < m_fields.size(); ++f) {
        TQXField *field = m_fields[f];
        slots.push_back(slotOf(field));
        if (field->FieldKind() == fkCalculated)
            continue;
        for (int c = 0; c < m_select->columnCount(); ++c) {
            if (m_select->columnName(c).compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                m_fieldColumn[f] = c;
                break;
            }
        }
        if (m_fieldColumn[f] < 0)
            throw EQXDatabaseError::library(this, QStringLiteral("Feld '%1' nicht gefunden").arg(field->FieldName()));
    }
    m_rows = std::make_unique<qx::RowStore>(std::move(slots));
    m_state = dsBrowse;
    m_current = -1;
    m_eof = m_bof = true;
    if (FetchNext(1) > 0) {
        m_current = 0;
        m_eof = false;
    }
}

void TQXDataSet::DoAfterOpen()
{
    if (m_loadToMem)
        FetchAll();
    Q_EMIT reset();
    Q_EMIT stateChanged();
    Q_EMIT scrolled();
    if (AfterOpen)
        AfterOpen(this);
}

void TQXDataSet::DoBeforeClose()
{
    if (BeforeClose)
        BeforeClose(this);
    if (m_postOnMasterScroll && (m_state == dsEdit || m_state == dsInsert)) {
        try {
            Post();
        } catch (...) {
            Cancel();
            throw;
        }
    }
}

void TQXDataSet::closeCursor()
{
    if (m_select)
        m_select->closeCursor();
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    m_registeredTransaction = nullptr;
}

void TQXDataSet::internalClose()
{
    m_masterTimer.stop();
    const bool wasActive = m_state != dsInactive;
    closeCursor();
    m_rows.reset();
    m_indexes.clear();
    m_edit.clear();
    m_calc.clear();
    m_current = -1;
    m_eof = m_bof = true;
    m_state = dsInactive;
    const QList<TQXField *> autoFields = m_autoFields;
    m_autoFields.clear();
    qDeleteAll(autoFields);
    if (wasActive) {
        Q_EMIT reset();
        Q_EMIT stateChanged();
    }
}

void TQXDataSet::databaseDisconnecting()
{
    internalClose();
    freeStatements();
}

void TQXDataSet::freeStatements()
{
    m_select.reset();
    m_insert.reset();
    m_update.reset();
    m_delete.reset();
    m_refresh.reset();
    if (m_statementDb)
        m_statementDb->removeUser(this);
    m_statementDb = nullptr;
}

void TQXDataSet::transactionEnding(bool commit)
{
    if (m_state == dsEdit || m_state == dsInsert) {
        if (commit)
            Post();
        else
            Cancel();
    }
    if (m_state == dsEdit || m_state == dsInsert)
        throw EQXDatabaseError::library(this, QStringLiteral("Commit: Der bearbeitete Datensatz wurde nicht gespeichert"));
}

void TQXDataSet::transactionEnded()
{
    internalClose();
}

void TQXDataSet::setState(TDataSetState s)
{
    if (s == m_state)
        return;
    m_state = s;
    Q_EMIT stateChanged();
    if (OnChange && (s == dsEdit || s == dsInsert))
        OnChange(this);
}

// ---------------------------------------------------------------- fetching

int TQXDataSet::FetchNext(int count)
{
    if (!m_rows || !m_select || !m_select->cursorOpen())
        return 0;
    const int first = m_rows->count();
    const int n = static_cast<int>(m_fields.size());
    std::vector<qx::Cell> cells(n);
    std::vector<QByteArray> holders(n);
    isc_tr_handle *tr = m_registeredTransaction ? m_registeredTransaction->handle() : nullptr;
    const bool calc = hasCalculatedFields();
    int got = 0;
    auto announce = [&] {
        if (got > 0) {
            m_indexes.clear();
            Q_EMIT rowsFetched(first, got);
        }
    };
    try {
        while (got < count && m_select->fetch()) {
            for (int f = 0; f < n; ++f) {
                const int column = m_fieldColumn[f];
                cells[f] = column < 0 ? qx::Cell() : cellFromColumn(*m_select, column, m_fields[f], tr, holders[f]);
            }
            if (calc)
                calculate(cells, holders);
            m_rows->append(cells.data());
            ++got;
        }
    } catch (...) {
        // the rows that came before the error are there and shown
        announce();
        throw;
    }
    announce();
    // The dataset stays with its transaction after the last row: a full
    // commit or rollback still closes it.
    if (!m_select->cursorOpen())
        m_select->closeCursor();
    return got;
}

bool TQXDataSet::hasCalculatedFields() const
{
    return OnCalcFields && std::any_of(m_fields.begin(), m_fields.end(), [](TQXField *f) { return f->FieldKind() == fkCalculated; });
}

void TQXDataSet::calculate(std::vector<qx::Cell> &cells, std::vector<QByteArray> &holders)
{
    // the event reads the row's data values from `cells` and fills the
    // calculated values, which then join the cells
    const int n = static_cast<int>(m_fields.size());
    m_calc.resize(n);
    for (int f = 0; f < n; ++f) {
        if (m_fields[f]->FieldKind() == fkCalculated)
            m_calc[f] = nullOf(m_fields[f]);
    }
    const TDataSetState saved = std::exchange(m_state, dsCalcFields);
    m_calcCells = &cells;
    try {
        OnCalcFields(this);
    } catch (...) {
        m_state = saved;
        m_calcCells = nullptr;
        throw;
    }
    m_state = saved;
    m_calcCells = nullptr;
    for (int f = 0; f < n; ++f) {
        if (m_fields[f]->FieldKind() == fkCalculated)
            cells[f] = cellFromStored(m_fields[f], m_calc[f], holders[f]);
    }
}

void TQXDataSet::FetchAll()
{
    if (!Active())
        return;
    while (FetchNext(1000) > 0) {
    }
}

bool TQXDataSet::AllFetched() const
{
    return !m_select || !m_select->cursorOpen();
}

void TQXDataSet::ensureFetched(int row)
{
    while (m_rows && m_rows->count() <= row && FetchNext(qMax(1, row + 1 - m_rows->count())) > 0) {
    }
}

int TQXDataSet::RecordCount() const
{
    return m_rows ? m_rows->count() : 0;
}

bool TQXDataSet::IsEmpty() const
{
    return !m_rows || (m_rows->count() == 0 && m_state != dsInsert);
}

// ---------------------------------------------------------------- navigation

bool TQXDataSet::checkBrowse(const char *what)
{
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(this, QStringLiteral("%1: Die Datenmenge ist geschlossen").arg(QLatin1String(what)));
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
    // A post error handler that answered abort leaves the record in editing;
    // the operation then stops where it is.
    if (m_state == dsEdit || m_state == dsInsert)
        return false;
    // a detail's failing or aborted post stops the move before it happens
    return detailsMayMove();
}

void TQXDataSet::scrollTo(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    Q_EMIT scrolled();
    if (AfterScroll)
        AfterScroll(this);
}

void TQXDataSet::First()
{
    if (!checkBrowse("First"))
        return;
    m_bof = true;
    m_eof = RecordCount() == 0;
    if (!m_eof)
        scrollTo(0);
}

void TQXDataSet::Next()
{
    if (!checkBrowse("Next"))
        return;
    ensureFetched(m_current + 1);
    if (m_current + 1 < RecordCount()) {
        m_bof = false;
        m_eof = false;
        scrollTo(m_current + 1);
    } else {
        m_eof = true;
    }
}

void TQXDataSet::Prior()
{
    if (!checkBrowse("Prior"))
        return;
    if (m_current > 0) {
        m_eof = false;
        m_bof = false;
        scrollTo(m_current - 1);
    } else {
        m_bof = true;
    }
}

void TQXDataSet::Last()
{
    if (!checkBrowse("Last"))
        return;
    FetchAll();
    m_eof = true;
    m_bof = RecordCount() == 0;
    if (RecordCount() > 0)
        scrollTo(RecordCount() - 1);
}

void TQXDataSet::MoveBy(int distance)
{
    SetRecNo(qMax(0, m_current + distance));
}

void TQXDataSet::SetRecNo(int row)
{
    if (!checkBrowse("RecNo"))
        return;
    ensureFetched(row);
    if (RecordCount() == 0)
        return;
    m_eof = m_bof = false;
    scrollTo(qBound(0, row, RecordCount() - 1));
}

// ---------------------------------------------------------------- editing

QVariant TQXDataSet::defaultValue(const TQXField *field) const
{
    const QString expr = field->DefaultExpression().trimmed();
    if (expr == QLatin1String("'NULL'") || expr.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return nullOf(field);
    if (expr.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0)
        return field->toStored(QDateTime::currentDateTime());
    if (expr.size() >= 2 && expr.startsWith(u'\'') && expr.endsWith(u'\''))
        return field->toStored(expr.mid(1, expr.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
    return field->toStored(expr);
}

void TQXDataSet::startEditing(TDataSetState state, int insertAt)
{
    m_edit.clear();
    if (state == dsEdit) {
        for (TQXField *f : std::as_const(m_fields))
            m_edit.push_back(storedFromCell(f, *m_rows, m_current, static_cast<int>(m_edit.size())));
    } else {
        for (TQXField *f : std::as_const(m_fields))
            m_edit.push_back(nullOf(f));
    }
    m_insertAt = insertAt;
    setState(state);
    if (state == dsInsert) {
        try {
            applyDefaults();
        } catch (...) {
            Cancel();
            throw;
        }
    }
}

void TQXDataSet::applyDefaults()
{
    for (int f = 0; f < m_fields.size(); ++f) {
        if (!m_fields[f]->DefaultExpression().trimmed().isEmpty())
            m_edit[f] = defaultValue(m_fields[f]);
    }
    if (m_autoUpdate.WhenGetGenID == wgOnNewRecord && !m_autoUpdate.GeneratorName.isEmpty() && !m_autoUpdate.KeyFields.isEmpty()) {
        TQXField *key = FieldByName(m_autoUpdate.KeyFields.section(u';', 0, 0).trimmed());
        const qint64 id = usedDatabase()->Gen_Id(m_autoUpdate.GeneratorName, m_autoUpdate.GeneratorStep, usedTransaction());
        m_edit[key->Index()] = key->toStored(id);
    }
    if (OnNewRecord)
        OnNewRecord(this);
    for (TQXField *f : std::as_const(m_fields))
        Q_EMIT fieldChanged(f);
}

void TQXDataSet::Insert()
{
    if (!checkBrowse("Insert"))
        return;
    startEditing(dsInsert, qMax(0, m_current));
}

void TQXDataSet::Append()
{
    if (!checkBrowse("Append"))
        return;
    FetchAll();
    startEditing(dsInsert, RecordCount());
}

void TQXDataSet::Edit()
{
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!checkBrowse("Edit"))
        return;
    if (RecordCount() == 0) {
        Append();
        return;
    }
    startEditing(dsEdit, -1);
}

void TQXDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    const bool wasEdit = m_state == dsEdit;
    m_edit.clear();
    setState(dsBrowse);
    if (wasEdit)
        Q_EMIT rowUpdated(m_current);
}

QVariant TQXDataSet::bindValue(const QString &name, bool old) const
{
    const QString fieldName = old ? name.mid(4) : name;
    if (TQXField *field = FindField(fieldName)) {
        const int f = field->Index();
        QVariant stored;
        if (old)
            stored = (m_state == dsInsert || m_current < 0) ? nullOf(field) : storedFromCell(field, *m_rows, m_current, f);
        else
            stored = (m_state == dsEdit || m_state == dsInsert) ? m_edit[f] : storedFromCell(field, *m_rows, m_current, f);
        if (field->DataType() == ftBCD && !stored.isNull())
            return static_cast<const TQXBCDField *>(field)->exactText(stored);
        return stored;
    }
    if (const TQXSQLVar *p = findVar(const_cast<std::vector<TQXSQLVar> &>(m_params), name))
        return p->Value();
    TQXDataSet *master = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (TQXField *masterField = master && master->Active() ? master->FindField(name) : nullptr)
        return masterField->Value();
    throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 nicht gefunden").arg(name));
}

void TQXDataSet::runModify(const QString &sql, std::unique_ptr<qx::Statement> &statement, const char *what)
{
    if (sql.trimmed().isEmpty())
        throw EQXDatabaseError::library(this, QStringLiteral("Keine Anweisung zum %1").arg(QLatin1String(what)));
    TQXTransaction *tr = usedTransaction();
    TQXDatabase *db = usedDatabase();
    tr->ensureActive();
    if (!statement) {
        auto st = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
        st->prepare(tr->handle(), sql);
        statement = std::move(st);
    }
    QList<QVariant> values;
    for (const QString &name : statement->paramNames())
        values.append(bindValue(name, name.startsWith(QLatin1String("OLD_"))));
    statement->bind(tr->handle(), values);
    statement->execute(tr->handle());
}

void TQXDataSet::refreshEdited()
{
    // reads the row again by its key (server-side defaults, computed columns)
    if (m_refreshSQL.trimmed().isEmpty())
        return;
    TQXTransaction *tr = usedTransaction();
    runModify(m_refreshSQL, m_refresh, "Auffrischen");
    if (!m_refresh->fetch())
        return;
    for (int c = 0; c < m_refresh->columnCount(); ++c) {
        if (TQXField *field = FindField(m_refresh->columnName(c)); field && field->FieldKind() == fkData) {
            QByteArray holder;
            m_edit[field->Index()] = storedFromCell(field, cellFromColumn(*m_refresh, c, field, tr->handle(), holder));
        }
    }
    m_refresh->closeCursor();
}

void TQXDataSet::Post()
{
    if (m_state != dsEdit && m_state != dsInsert && m_state != dsSetKey)
        return;
    if (OnPreparePost)
        OnPreparePost(this);
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    const bool posted = withErrorEvent(this, OnPostError, [this] {
        WaitCursor wait;
        if (m_state == dsInsert)
            runModify(m_insertSQL, m_insert, "Einfügen");
        else
            runModify(m_updateSQL, m_update, "Ändern");
    });
    if (!posted)
        return;
    // The row is written: from here on the post has happened, whatever the
    // refresh says. Its error is reported once the record is in the cache.
    std::exception_ptr refreshError;
    try {
        withErrorEvent(this, OnPostError, [this] {
            WaitCursor wait;
            refreshEdited();
        });
    } catch (...) {
        refreshError = std::current_exception();
    }
    // the posted record goes into the cache
    const int n = static_cast<int>(m_fields.size());
    std::vector<qx::Cell> cells(n);
    std::vector<QByteArray> holders(n);
    for (int f = 0; f < n; ++f)
        cells[f] = cellFromStored(m_fields[f], m_edit[f], holders[f]);
    if (hasCalculatedFields())
        calculate(cells, holders);
    const bool inserting = m_state == dsInsert;
    int row = m_current;
    if (inserting) {
        row = qBound(0, m_insertAt, m_rows->count());
        Q_EMIT rowAboutToBeInserted(row);
        m_rows->insert(row, cells.data());
    } else {
        m_rows->replace(row, cells.data());
    }
    m_indexes.clear();
    m_edit.clear();
    m_state = dsBrowse;
    Q_EMIT stateChanged();
    if (inserting)
        Q_EMIT rowInserted(row);
    else
        Q_EMIT rowUpdated(row);
    m_eof = m_bof = false;
    if (row != m_current) {
        m_current = row;
        Q_EMIT scrolled();
    }
    if (refreshError)
        std::rethrow_exception(refreshError);
    if (AfterPost)
        AfterPost(this);
}

void TQXDataSet::Delete()
{
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(this, QStringLiteral("Delete: Die Datenmenge ist geschlossen"));
    if (m_current < 0 || RecordCount() == 0)
        throw EQXDatabaseError::library(this, QStringLiteral("Delete: Die Datenmenge ist leer"));
    if (!detailsMayMove())
        return;
    const bool deleted = withErrorEvent(this, OnDeleteError, [this] {
        WaitCursor wait;
        runModify(m_deleteSQL, m_delete, "Löschen");
    });
    if (!deleted)
        return;
    removeFetchedRow(m_current);
    if (OnChange)
        OnChange(this);
}

void TQXDataSet::removeFetchedRow(int row)
{
    const bool current = row == m_current;
    Q_EMIT rowAboutToBeRemoved(row);
    m_rows->remove(row);
    for (const auto &index : m_indexes)
        index->removeRow(row);
    if (current)
        m_current = qMin(row, m_rows->count() - 1);
    else if (m_current > row)
        --m_current;
    Q_EMIT rowRemoved(row);
    if (!current)
        return;
    if (m_rows->count() <= row) {
        ensureFetched(row);
        m_current = qMin(row, m_rows->count() - 1);
    }
    m_eof = m_rows->count() == 0;
    Q_EMIT scrolled();
}

bool TQXDataSet::CacheDelete(const QString &keyField, const QVariant &key)
{
    if (m_state != dsBrowse)
        throw EQXDatabaseError::library(this, QStringLiteral("CacheDelete: Die Datenmenge ist nicht im Lesemodus"));
    const QList<TQXField *> fields{FieldByName(keyField)};
    const QVariantList keys{key};
    const int row = m_current >= 0 && rowMatches(m_current, fields, keys, 0) ? m_current
                                                                            : searchRows(fields, keys, 0);
    if (row < 0)
        return false;
    if (row == m_current && !detailsMayMove())
        return false;
    removeFetchedRow(row);
    return true;
}

// ---------------------------------------------------------------- locate and sort

// Whether the values of `fields` (read through `valueOf`) match the keys.
// NULL never matches; a value that cannot take the key's type does not match.
template <typename ValueOf>
static bool keysMatch(const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options, ValueOf valueOf)
{
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant key = keys.value(i);
        QVariant value = valueOf(fields[i]);
        if (key.isNull() || value.isNull())
            return false;
        if (!value.convert(key.metaType()))
            return false;
        if (isText(fields[i])) {
            QString fv = value.toString();
            QString kv = key.toString();
            if (options & loCaseInsensitive) {
                fv = fv.toUpper();
                kv = kv.toUpper();
            }
            if ((options & loPartialKey) ? !fv.startsWith(kv) : fv != kv)
                return false;
        } else if (value != key) {
            return false;
        }
    }
    return true;
}

bool TQXDataSet::rowMatches(int row, const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options) const
{
    return keysMatch(fields, keys, options, [&](const TQXField *f) { return f->fromStored(storedValueAt(row, f)); });
}

int TQXDataSet::searchRows(const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options)
{
    FetchAll();
    if (fields.size() == 1 && isText(fields[0]) && keys.value(0).typeId() == QMetaType::QString) {
        // a sorted index of the field's texts, built on first use
        if (keys.value(0).isNull())
            return -1;
        const int f = fields[0]->Index();
        const bool ci = options & loCaseInsensitive;
        qx::LocateIndex *index = nullptr;
        for (const auto &i : m_indexes) {
            if (i->field() == f && i->caseInsensitive() == ci)
                index = i.get();
        }
        if (!index) {
            std::vector<std::pair<QString, int>> entries;
            entries.reserve(m_rows->count());
            for (int row = 0; row < m_rows->count(); ++row) {
                if (m_rows->isNull(row, f))
                    continue;
                QString text = qx::fromDb(m_rows->bytesAt(row, f));
                entries.emplace_back(ci ? text.toUpper() : std::move(text), row);
            }
            m_indexes.push_back(std::make_unique<qx::LocateIndex>(f, ci, std::move(entries)));
            index = m_indexes.back().get();
        }
        const QString key = ci ? keys.value(0).toString().toUpper() : keys.value(0).toString();
        return index->find(key, options & loPartialKey);
    }
    for (int row = 0; row < m_rows->count(); ++row) {
        if (rowMatches(row, fields, keys, options))
            return row;
    }
    return -1;
}

bool TQXDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(this, QStringLiteral("Locate: Die Datenmenge ist geschlossen"));
    QList<TQXField *> fields;
    for (const QString &name : keyFields.split(u';', Qt::SkipEmptyParts))
        fields.append(FieldByName(name.trimmed()));
    const QVariantList keys = fields.size() == 1 ? QVariantList{keyValues} : keyValues.toList();
    // The record the dataset stands on, also one being edited or inserted,
    // is tried first; a match neither moves nor posts.
    const bool onRecord = m_current >= 0 || m_state == dsEdit || m_state == dsInsert;
    if (onRecord && keysMatch(fields, keys, options, [](const TQXField *f) { return f->Value(); }))
        return true;
    if (!checkBrowse("Locate"))
        return false;
    const int row = searchRows(fields, keys, options);
    if (row < 0)
        return false;
    m_eof = m_bof = false;
    scrollTo(row);
    return true;
}

void TQXDataSet::DoSort(const QStringList &fieldNames, const QList<bool> &ascending)
{
    if (!checkBrowse("Sort"))
        return;
    WaitCursor wait;
    FetchAll();
    QList<TQXField *> fields;
    for (const QString &name : fieldNames)
        fields.append(FieldByName(name));
    const int n = RecordCount();
    std::vector<QVariantList> keys(n);
    for (int row = 0; row < n; ++row) {
        for (TQXField *f : std::as_const(fields))
            keys[row].append(f->fromStored(storedValueAt(row, f)));
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < fields.size(); ++k) {
            const QVariant &x = keys[a][k];
            const QVariant &y = keys[b][k];
            int c;
            if (x.isNull() || y.isNull())
                c = int(!x.isNull()) - int(!y.isNull());
            else if (isText(fields[k]))
                c = QString::localeAwareCompare(x.toString(), y.toString());
            else {
                const QPartialOrdering o = QVariant::compare(x, y);
                c = o == QPartialOrdering::Less ? -1 : o == QPartialOrdering::Greater ? 1 : 0;
            }
            if (c != 0)
                return ascending.value(k, true) ? c < 0 : c > 0;
        }
        return false;
    });
    m_rows->permute(order);
    m_indexes.clear();
    const int current = m_current;
    if (current >= 0)
        m_current = static_cast<int>(std::find(order.begin(), order.end(), current) - order.begin());
    Q_EMIT reset();
    Q_EMIT scrolled();
}

// ---------------------------------------------------------------- master and detail

void TQXDataSet::masterChanged()
{
    // a slot: errors are reported here, they never travel through the signal
    if (!m_dataSource || !m_dataSource->Enabled() || !Active())
        return;
    TQXDataSet *master = m_dataSource->DataSet();
    if (m_waitEndMasterScroll && master && master->Active()) {
        m_masterTimer.start();
        return;
    }
    m_masterTimer.stop();
    try {
        followMaster();
    } catch (const std::exception &e) {
        showUnhandledError(e);
    }
}

bool TQXDataSet::masterMayMove()
{
    if (!m_postOnMasterScroll || (m_state != dsEdit && m_state != dsInsert))
        return true;
    Post();
    return m_state != dsEdit && m_state != dsInsert;
}

void TQXDataSet::followMaster()
{
    if (!Active() || !m_dataSource)
        return;
    // The master has moved or closed: whatever the pending edit's post says,
    // the detail must not go on showing the previous master's rows.
    std::exception_ptr error;
    try {
        Close();
    } catch (...) {
        error = std::current_exception();
    }
    if (Active()) {
        Cancel();
        internalClose();
    }
    TQXDataSet *master = m_dataSource->DataSet();
    if (master && master->Active() && m_dataSource->Enabled())
        Open();
    if (error)
        std::rethrow_exception(error);
}
