/*
 * Keeps the rows of a prepared select in memory and lets fields read, edit and walk them. Opening
 * binds and runs the select, maps fields to columns and stores the first row; later rows are
 * pulled from the cursor as navigation asks for them. The state decides where a field's value
 * lives: in the edit buffer, in the row being calculated or in the row store. Moves first settle a
 * pending edit here and in the details. Transaction and database hold this dataset as a user, so
 * that it can let go of cursor and statements when they end.
 */
#include "db/QXDataSet.h"

#include "db/QXClient.h"
#include "db/QXDataSource.h"
#include "db/QXLocateIndex.h"
#include "db/QXRowStore.h"
#include "db/QXUserFeedback.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

// ---------------------------------------------------------------- construction

TQXDataSet::TQXDataSet(QObject *owner)
    : QObject(owner)
{
    // Starting a running timer begins its 300 ms anew, so a quick series of master moves leads to
    // one reload, 300 ms after the last of them.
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
    // From here on no handler can veto a close or be called about one.
    OnCanClose = nullptr;
    if (m_dataSource)
        m_dataSource->removeDetail(this);
    // internalClose() is called directly, so a pending edit is dropped, not posted. An exception
    // must not leave a destructor, hence the log entry in its place.
    try {
        if (Active())
            internalClose();
    } catch (...) {
        logDroppedError(this, "Close");
    }
    freeStatements();
    // Still set only when the close above failed before closeCursor() could deregister; the
    // transaction must not keep a pointer to a destroyed dataset.
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    // fields are children; they must not call back into a half-destroyed dataset
    for (TQXField *f : std::as_const(m_fields))
        f->disconnect();
    // The fields are deleted from a copy while the member list is already empty, so a
    // removeField() during the deletion cannot change the list being walked.
    const QList<TQXField *> fields = m_fields;
    m_fields.clear();
    qDeleteAll(fields);
}

void TQXDataSet::SetDatabase(TQXDatabase *db)
{
    if (db == m_database)
        return;
    Close();
    // Statements prepared on the previous database stay until the next open, where openCursor()
    // compares m_statementDb and frees them.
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
    // A transaction set on the dataset wins over the default one of its database.
    if (m_transaction)
        return m_transaction;
    return m_database ? m_database->DefaultTransaction() : nullptr;
}

TQXDatabase *TQXDataSet::usedDatabase() const
{
    if (m_database)
        return m_database;
    // With only a transaction assigned, its default database serves. This cannot recurse, because
    // usedTransaction() looks at m_database and not at usedDatabase().
    TQXTransaction *tr = usedTransaction();
    return tr ? tr->DefaultDatabase() : nullptr;
}

void TQXDataSet::SetSelectSQL(const QString &sql)
{
    Close();
    // Dropping the prepared select makes the next openCursor() prepare the new text; otherwise it
    // would run the old one again.
    m_select.reset();
    m_params.setSql(sql);
}

void TQXDataSet::SetInsertSQL(const QString &sql)
{
    // Only the prepared statement goes; unlike a new select text, this leaves an open dataset
    // open.
    m_insert.reset();
    m_insertSQL = sql;
}
void TQXDataSet::SetUpdateSQL(const QString &sql)
{
    m_update.reset();
    m_updateSQL = sql;
}
void TQXDataSet::SetDeleteSQL(const QString &sql)
{
    m_delete.reset();
    m_deleteSQL = sql;
}
void TQXDataSet::SetRefreshSQL(const QString &sql)
{
    m_refresh.reset();
    m_refreshSQL = sql;
}

TQXSQLVar &TQXDataSet::Params(int index) { return m_params.at(index, this); }

TQXSQLVar *TQXDataSet::FindParam(const QString &name) { return m_params.find(name); }

TQXSQLVar &TQXDataSet::ParamByName(const QString &name) { return m_params.byName(name, this); }

void TQXDataSet::SetLoadToMem(bool v)
{
    // Switching this on for an open dataset reads the remaining rows at once; switching it off
    // keeps the rows already held.
    m_loadToMem = v;
    if (v && Active())
        FetchAll();
}

TQXDataSource *TQXDataSet::DataSource() const { return m_dataSource; }

void TQXDataSet::SetDataSource(TQXDataSource *source)
{
    // The old source is left completely before the new one is joined, otherwise moves of the old
    // master would go on reloading this detail.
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

void TQXDataSet::removeSource(TQXDataSource *source) { m_sources.removeAll(source); }

bool TQXDataSet::detailsMayMove()
{
    // Asking a source can post a detail's edit and so run handlers that add, remove or delete
    // sources. The copy keeps the loop valid, and the QPointer is null for a source deleted
    // meanwhile.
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
    // Row store and m_fieldColumn are laid out for the field list as it is at opening, so the list
    // must not grow while rows are held.
    if (Active() && !m_creatingFields)
        throw EQXDatabaseError::library(
            this, QStringLiteral("Felder können nur bei geschlossener Datenmenge angelegt werden"));
    m_fields.append(field);
    field->m_index = static_cast<int>(m_fields.size()) - 1;
    // Fields made from the columns are noted apart, because internalClose() deletes them and the
    // next open builds them anew; persistent fields stay.
    if (m_creatingFields)
        m_autoFields.append(field);
}

void TQXDataSet::removeField(TQXField *field)
{
    m_fields.removeAll(field);
    m_autoFields.removeAll(field);
    // With index -1 a detached field reads as null and ignores writes.
    field->m_index = -1;
    // An index is the position in m_fields: after removing the field at 1, the one at 2 becomes 1.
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
    // Rows already shown may look different now, so views are told to start over.
    if (Active())
        Q_EMIT reset();
}

TQXField *TQXDataSet::CreateField(const QString &name, int sqlType, int sqlScale, int sqlSubType, int sqlLen)
{
    // Expects the type without its null flag. The scale is zero or negative, so its negation is
    // the number of decimals: SQL_LONG with scale -2 gives a BCD field with 2 decimals. SQL_INT64
    // becomes BCD even at scale 0.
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
        return new TQXTimeField(this, name);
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
        return field->storedNull();
    // While editing, every field is read from the buffer, the unchanged ones too; the row store
    // keeps the old values.
    if (m_state == dsEdit || m_state == dsInsert)
        return m_edit[f];
    // The row being calculated is not in the store yet: its data values come from the cells
    // FetchNext() has just filled, its calculated ones from m_calc.
    if (m_state == dsCalcFields) {
        if (field->FieldKind() == fkCalculated)
            return m_calc[f];
        return field->storedOf((*m_calcCells)[f]);
    }
    if (m_current < 0)
        return field->storedNull();
    return field->storedOf(m_rows->cellAt(m_current, f));
}

QVariant TQXDataSet::storedValueAt(int row, const TQXField *field) const
{
    const int f = field->Index();
    if (f < 0 || !m_rows || row < 0 || row >= m_rows->count())
        return field->storedNull();
    // The edited row shows its unsaved values, but only when the buffer belongs to that row; other
    // rows come from the store.
    if (row == m_current && m_edit.editsCurrentRow())
        return m_edit[f];
    return field->storedOf(m_rows->cellAt(row, f));
}

void TQXDataSet::setStoredValue(TQXField *field, const QVariant &stored)
{
    const int f = field->Index();
    if (f < 0)
        return;
    // Inside OnCalcFields only calculated fields can be written. A data field falls through to the
    // error below, as the state is neither edit nor insert.
    if (m_state == dsCalcFields && field->FieldKind() == fkCalculated) {
        m_calc[f] = stored;
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        throw EQXDatabaseError::library(
            this, QStringLiteral("Die Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus"));
    m_edit[f] = stored;
    Q_EMIT fieldChanged(field);
}

qint64 TQXDataSet::cacheBytes() const
{
    // Adds one pointer per row to the store's own count: with 8-byte pointers, 1000 rows add 8000
    // bytes.
    return m_rows
               ? m_rows->bytes() + static_cast<qint64>(m_rows->count()) * static_cast<qint64>(sizeof(void *))
               : 0;
}

// ---------------------------------------------------------------- open and close

void TQXDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (!value) {
        // The order of closing is veto, then BeforeClose and the post of a pending edit, then the
        // teardown; each of the first two can still keep the dataset open.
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
    withErrorEvent(OnOpenError, [this] {
        // Whatever fails on the way, including AfterOpen, the half-opened cursor, rows and
        // automatic fields are cleared before the error goes on, so a failed open leaves the
        // dataset closed.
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
    QXWaitCursor wait;
    // A statement belongs to the attachment it was prepared on, so a change of database discards
    // them all before anything is prepared on the new one.
    if (m_statementDb != db) {
        freeStatements();
        m_statementDb = db;
        db->addUser(this);
    }
    // The prepared select survives closing, so a detail that follows its master only binds and
    // executes again. It is stored after prepare() succeeded; a failed one leaves m_select empty
    // and the next open tries again.
    if (!m_select) {
        auto st = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
        st->prepare(tr->handle(), m_params.sql(), m_params.parsed());
        m_select = std::move(st);
    }
    m_select->bind(tr->handle(), [this](const QString &name) { return paramValue(name, false); });
    m_select->execute(tr->handle());
    // Registered as soon as the cursor is open, so that the transaction can close it before
    // ending, and closeCursor() can undo this if a later step fails.
    m_registeredTransaction = tr;
    tr->addUser(this);

    // fields: the persistent ones, else one per column
    if (m_fields.isEmpty()) {
        m_creatingFields = true;
        try {
            for (int c = 0; c < m_select->columnCount(); ++c) {
                const XSQLVAR &v = m_select->output().var(c);
                // The lowest bit of sqltype only says that the column may be null: 449 becomes
                // 448, SQL_VARYING.
                CreateField(m_select->columnName(c), v.sqltype & ~1, v.sqlscale, v.sqlsubtype, v.sqllen);
            }
        } catch (...) {
            m_creatingFields = false;
            throw;
        }
        m_creatingFields = false;
    }
    // Maps field index to column index. Calculated fields keep -1; any other field must find its
    // column by name, ignoring case, and the first match wins.
    m_fieldColumn.assign(m_fields.size(), -1);
    std::vector<qx::SlotKind> slots;
    for (int f = 0; f < m_fields.size(); ++f) {
        TQXField *field = m_fields[f];
        slots.push_back(field->slotKind());
        if (field->FieldKind() == fkCalculated)
            continue;
        for (int c = 0; c < m_select->columnCount(); ++c) {
            if (m_select->columnName(c).compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                m_fieldColumn[f] = c;
                break;
            }
        }
        if (m_fieldColumn[f] < 0)
            throw EQXDatabaseError::library(
                this, QStringLiteral("Feld '%1' nicht gefunden").arg(field->FieldName()));
    }
    m_rows = std::make_unique<qx::RowStore>(std::move(slots));
    m_state = dsBrowse;
    m_current = -1;
    m_eof = m_bof = true;
    // Reading one row tells an empty result from a filled one: empty leaves both m_bof and m_eof
    // true, otherwise only m_bof. rowsFetched goes out before m_current is set, so its receivers
    // still see no current row.
    if (FetchNext(1) > 0) {
        m_current = 0;
        m_eof = false;
    }
}

void TQXDataSet::DoAfterOpen()
{
    // Done before the signals, so that listeners find the full row count at once.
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
    // A failing post cancels the edit and rethrows, which keeps SetActive() from closing. Without
    // m_postOnMasterScroll nothing is posted here and internalClose() discards the edit.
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
    // Without a cursor the end of the transaction no longer concerns this dataset. The statement
    // itself stays prepared.
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    m_registeredTransaction = nullptr;
}

void TQXDataSet::internalClose()
{
    // No veto, no events and no post: this is the unconditional teardown, which also has to cope
    // with a dataset that never finished opening. A reload still waiting on the timer is dropped.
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
    // Works on a copy because removeField() edits m_autoFields. Pointers to automatic fields do
    // not outlive a close.
    const QList<TQXField *> autoFields = m_autoFields;
    m_autoFields.clear();
    qDeleteAll(autoFields);
    // Signals come last, when everything is already reset, and not at all if the dataset was never
    // open.
    if (wasActive) {
        Q_EMIT reset();
        Q_EMIT stateChanged();
    }
}

void TQXDataSet::databaseDisconnecting()
{
    // The cursor is closed first, as that needs m_select. The statements must go even if the
    // dataset was closed already, since they outlive a close but not the attachment.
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
    // A commit saves the pending edit, a rollback discards it.
    if (m_state == dsEdit || m_state == dsInsert) {
        if (commit)
            Post();
        else
            Cancel();
    }
    // A post error handler that answered abort leaves the edit open; the exception then stops the
    // commit, which would otherwise go through without this record.
    if (m_state == dsEdit || m_state == dsInsert)
        throw EQXDatabaseError::library(
            this, QStringLiteral("Commit: Der bearbeitete Datensatz wurde nicht gespeichert"));
}

void TQXDataSet::transactionEnded() { internalClose(); }

void TQXDataSet::setState(TDataSetState s)
{
    if (s == m_state)
        return;
    m_state = s;
    Q_EMIT stateChanged();
    // OnChange reports only the start of an edit or insert. Opening, closing and calculating write
    // m_state directly and so bypass this method.
    if (OnChange && (s == dsEdit || s == dsInsert))
        OnChange(this);
}

// ---------------------------------------------------------------- fetching

// A row whose read takes longer than this has waited for the server: the
// client library hands out the rows of the server's last answer in
// microseconds, and asks for the next answer only when they are used up.
static constexpr qint64 serverWaitNs = 1000000;

int TQXDataSet::FetchNext(int count)
{
    // The result may be smaller than `count` before the end is reached, so callers that need more
    // rows must loop; for a positive count, 0 means that the cursor has no more rows or is not
    // open.
    if (!m_rows || !m_select || !m_select->cursorOpen())
        return 0;
    const int first = m_rows->count();
    const int n = static_cast<int>(m_fields.size());
    // Both vectors are reused for every row, so nothing may refer to them once the row has been
    // appended.
    std::vector<qx::Cell> cells(n);
    std::vector<QByteArray> holders(n);
    isc_tr_handle *tr = m_registeredTransaction ? m_registeredTransaction->handle() : nullptr;
    const bool calc = hasCalculatedFields();
    int got = 0;
    auto announce = [&] {
        if (got > 0) {
            // Indexes built over fewer rows would miss the new ones; they go before the signal
            // lets anyone search.
            m_indexes.clear();
            Q_EMIT rowsFetched(first, got);
        }
    };
    QElapsedTimer read;
    bool waited = false;
    try {
        // The rows the client library holds come at once; the read that had
        // to wait for the server's next answer is the last of this call.
        while (got < count && !waited) {
            // Restarted per row, so conversion and OnCalcFields do not count. The limit is 1 ms:
            // if the 301st row of a call for 1000 takes 5 ms, it is still stored and the call
            // returns 301.
            read.start();
            if (!m_select->fetch())
                break;
            waited = read.nsecsElapsed() > serverWaitNs;
            for (int f = 0; f < n; ++f) {
                const int column = m_fieldColumn[f];
                cells[f] = column < 0 ? qx::Cell()
                                      : m_fields[f]->cellOf(qx::Column{*m_select, column, tr}, holders[f]);
            }
            // Runs after the data cells are filled, because the event reads them.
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
    // Without a handler the event is not raised, and calculated cells stay as default cells.
    return OnCalcFields && std::any_of(m_fields.begin(), m_fields.end(), [](TQXField *f) {
               return f->FieldKind() == fkCalculated;
           });
}

void TQXDataSet::calculate(std::vector<qx::Cell> &cells, std::vector<QByteArray> &holders)
{
    // the event reads the row's data values from `cells` and fills the
    // calculated values, which then join the cells
    const int n = static_cast<int>(m_fields.size());
    // Each row starts with null calculated values, so a field the handler leaves alone does not
    // inherit the previous row's result.
    m_calc.resize(n);
    for (int f = 0; f < n; ++f) {
        if (m_fields[f]->FieldKind() == fkCalculated)
            m_calc[f] = m_fields[f]->storedNull();
    }
    // Switched without setState(), which would emit stateChanged for every row. The state sends
    // storedValue() and setStoredValue() to the row in progress and is restored on both ways out.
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
            cells[f] = m_fields[f]->cellOf(m_calc[f], holders[f]);
    }
}

void TQXDataSet::FetchAll()
{
    if (!Active())
        return;
    // A single call can stop early after a wait for the server, so only 0 ends the loop.
    while (FetchNext(1000) > 0) {
    }
}

bool TQXDataSet::AllFetched() const { return !m_select || !m_select->cursorOpen(); }

void TQXDataSet::ensureFetched(int row)
{
    // With 40 rows held and row 99 wanted it asks for 60, and again for the rest if fewer came. It
    // ends when the row is there or the cursor has run out, so callers must still check the count.
    while (m_rows && m_rows->count() <= row && FetchNext(qMax(1, row + 1 - m_rows->count())) > 0) {
    }
}

// Counts the rows fetched so far, which is the size of the result only once AllFetched() is true.
int TQXDataSet::RecordCount() const { return m_rows ? m_rows->count() : 0; }

// A new record being inserted into an empty result counts as content.
bool TQXDataSet::IsEmpty() const { return !m_rows || (m_rows->count() == 0 && m_state != dsInsert); }

// ---------------------------------------------------------------- navigation

bool TQXDataSet::checkBrowse(const char *what)
{
    // A closed dataset raises an error, while false means that a post was aborted or a detail
    // objected; callers then return without moving.
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(
            this, QStringLiteral("%1: Die Datenmenge ist geschlossen").arg(QLatin1String(what)));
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
    // Staying on the same row is no scroll: no signal, no AfterScroll, and no reload of details.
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
    // Fetches at most what is missing for the next row. At the last row m_eof is set while
    // m_current stays there, so a loop testing m_eof ends only after a step past the last row.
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
    // The last row is known only when the whole result has been read, which can take long. Unlike
    // Next() arriving on that row, this sets m_eof at once.
    FetchAll();
    m_eof = true;
    m_bof = RecordCount() == 0;
    if (RecordCount() > 0)
        scrollTo(RecordCount() - 1);
}

// From row 5 a distance of -8 goes to row 0; a target past the end is limited by SetRecNo().
void TQXDataSet::MoveBy(int distance) { SetRecNo(qMax(0, m_current + distance)); }

void TQXDataSet::SetRecNo(int row)
{
    if (!checkBrowse("RecNo"))
        return;
    // Rows count from 0. With 30 rows in the result, asking for 50 reads all of them and lands on
    // 29.
    ensureFetched(row);
    if (RecordCount() == 0)
        return;
    m_eof = m_bof = false;
    scrollTo(qBound(0, row, RecordCount() - 1));
}

// ---------------------------------------------------------------- master and detail

void TQXDataSet::masterChanged()
{
    // a slot: errors are reported here, they never travel through the signal
    if (!m_dataSource || !m_dataSource->Enabled() || !Active())
        return;
    TQXDataSet *master = m_dataSource->DataSet();
    // The delay applies only while the master is open and may move on; a closed master is followed
    // at once.
    if (m_waitEndMasterScroll && master && master->Active()) {
        m_masterTimer.start();
        return;
    }
    // A delayed reload still pending would repeat the one done now.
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
    // Post() may return normally with the record still in editing, when its error handler answered
    // abort. The state afterwards therefore decides whether the master may move.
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
    // Close() can leave the dataset open through a veto in OnCanClose or a failed or aborted post.
    // The edit is then given up and the close forced past the veto.
    if (Active()) {
        Cancel();
        internalClose();
    }
    TQXDataSet *master = m_dataSource->DataSet();
    if (master && master->Active() && m_dataSource->Enabled())
        Open();
    // Raised only after reopening, so the detail already shows the new master's rows when the
    // failed post is reported.
    if (error)
        std::rethrow_exception(error);
}
