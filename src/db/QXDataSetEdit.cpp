// Editing a dataset's records: insert, edit, cancel, post and delete, the
// statements that write them, and rows taken out of the cache.
#include "db/QXDataSet.h"

#include "db/QXClient.h"
#include "db/QXDataSource.h"
#include "db/QXLocateIndex.h"
#include "db/QXRowStore.h"
#include "db/QXUserFeedback.h"

#include <QDateTime>

#include <exception>

// Turns the field's default expression into a stored value. The order of the checks matters: NULL
// comes first, so that even the quoted 'NULL' gives storedNull() and not a text. An unquoted now
// takes the clock of this machine, and what fits no case goes to toStored() as it stands.
QVariant TQXDataSet::defaultValue(const TQXField *field) const
{
    const QString expr = field->DefaultExpression().trimmed();
    if (expr == QLatin1String("'NULL'") || expr.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return field->storedNull();
    if (expr.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0)
        return field->toStored(QDateTime::currentDateTime());
    // Doubled quotes inside the literal become single ones, so 'it''s' yields it's. The size check
    // keeps out a lone quote, which both starts and ends with a quote.
    if (expr.size() >= 2 && expr.startsWith(u'\'') && expr.endsWith(u'\''))
        return field->toStored(
            expr.mid(1, expr.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
    return field->toStored(expr);
}

// The buffer is filled before setState(), so whatever reacts to the new state finds the record's
// values in place. insertAt counts only for an insert; Edit() passes -1.
void TQXDataSet::startEditing(TDataSetState state, int insertAt)
{
    if (state == dsEdit)
        m_edit.beginEdit(m_fields, *m_rows, m_current);
    else
        m_edit.beginInsert(m_fields, insertAt);
    setState(state);
    if (state == dsInsert) {
        // When a default, the generator or OnNewRecord throws, the half-filled record is dropped
        // and the caller still gets the error.
        try {
            applyDefaults();
        } catch (...) {
            Cancel();
            throw;
        }
    }
}

// Later steps overwrite earlier ones: default expressions, then the generated key, then whatever
// OnNewRecord sets. fieldChanged goes out last, so listeners see the final values.
void TQXDataSet::applyDefaults()
{
    for (int f = 0; f < m_fields.size(); ++f) {
        if (!m_fields[f]->DefaultExpression().trimmed().isEmpty())
            m_edit[f] = defaultValue(m_fields[f]);
    }
    if (m_autoUpdate.WhenGetGenID == wgOnNewRecord && !m_autoUpdate.GeneratorName.isEmpty()
        && !m_autoUpdate.KeyFields.isEmpty()) {
        // Only the first key field gets the generated number: with "ID;POS" that is ID.
        TQXField *key = FieldByName(m_autoUpdate.KeyFields.section(u';', 0, 0).trimmed());
        const qint64 id =
            usedDatabase()->Gen_Id(m_autoUpdate.GeneratorName, m_autoUpdate.GeneratorStep, usedTransaction());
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
    // Without a current row m_current is -1, and the new record goes to row 0.
    startEditing(dsInsert, qMax(0, m_current));
}

void TQXDataSet::Append()
{
    if (!checkBrowse("Append"))
        return;
    // The new record belongs behind the last row, so the remaining rows have to be fetched before
    // the position is taken.
    FetchAll();
    startEditing(dsInsert, RecordCount());
}

void TQXDataSet::Edit()
{
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!checkBrowse("Edit"))
        return;
    // With no row to edit, the call starts a new record instead.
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
    // Noted before setState() changes it. Only an edit has a row in the cache to show again; a
    // cancelled insert never got there.
    const bool wasEdit = m_state == dsEdit;
    m_edit.clear();
    setState(dsBrowse);
    if (wasEdit)
        Q_EMIT rowUpdated(m_current);
}

QVariant TQXDataSet::paramValue(const QString &name, bool modifying) const
{
    // A modifying statement takes the record's own values first: NAME the
    // value being written, OLD_NAME the value as fetched.
    const bool old = name.startsWith(QLatin1String("OLD_"));
    if (TQXField *field = modifying ? FindField(old ? name.mid(4) : name) : nullptr) {
        const int f = field->Index();
        QVariant stored;
        if (old)
            stored = (m_state == dsInsert || m_current < 0) ? field->storedNull()
                                                            : field->storedOf(m_rows->cellAt(m_current, f));
        else
            stored = m_edit.active() ? m_edit[f] : field->storedOf(m_rows->cellAt(m_current, f));
        // A BCD value is bound as the text from exactText(), not as the stored variant.
        if (field->DataType() == ftBCD && !stored.isNull())
            return static_cast<const TQXBCDField *>(field)->exactText(stored);
        return stored;
    }
    // Then the master's current row, then what the program set.
    TQXDataSet *master = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (TQXField *masterField = master && master->Active() ? master->FindField(name) : nullptr)
        return masterField->Value();
    if (const TQXSQLVar *p = m_params.find(name))
        return p->Value();
    throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 nicht gefunden").arg(name));
}

// Runs one of the dataset's own statements with the record's values as parameters. The statement
// is prepared on first use and kept in the caller's pointer; later calls bind new values to it and
// look at sql only to see whether it is empty.
void TQXDataSet::runModify(const QString &sql, std::unique_ptr<qx::Statement> &statement, const char *what)
{
    if (sql.trimmed().isEmpty())
        throw EQXDatabaseError::library(this,
                                        QStringLiteral("Keine Anweisung zum %1").arg(QLatin1String(what)));
    TQXTransaction *tr = usedTransaction();
    TQXDatabase *db = usedDatabase();
    tr->ensureActive();
    if (!statement) {
        auto st = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
        st->prepare(tr->handle(), sql);
        // Handed over only after prepare() succeeded, so a failed prepare leaves the pointer empty
        // and the next call tries again.
        statement = std::move(st);
    }
    statement->bind(tr->handle(), [this](const QString &name) { return paramValue(name, true); });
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
    // Result columns are matched to fields by name. Those without a field, or whose field is not
    // fkData, are passed over. The values go into the edit buffer, from which Post() then builds
    // the cached row.
    for (int c = 0; c < m_refresh->columnCount(); ++c) {
        if (TQXField *field = FindField(m_refresh->columnName(c)); field && field->FieldKind() == fkData) {
            QByteArray holder;
            m_edit[field->Index()] =
                field->storedOf(field->cellOf(qx::Column{*m_refresh, c, tr->handle()}, holder));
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
    // OnPreparePost may have ended the edit itself, so the state is checked again. In dsSetKey the
    // event is all that happens.
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    const bool posted = withErrorEvent(OnPostError, [this] {
        QXWaitCursor wait;
        if (m_state == dsInsert)
            runModify(m_insertSQL, m_insert, "Einfügen");
        else
            runModify(m_updateSQL, m_update, "Ändern");
    });
    // The state and the buffer are untouched here, so the user can correct the record and post
    // again.
    if (!posted)
        return;
    // The row is written: from here on the post has happened, whatever the
    // refresh says. Its error is reported once the record is in the cache.
    std::exception_ptr refreshError;
    try {
        withErrorEvent(OnPostError, [this] {
            QXWaitCursor wait;
            refreshEdited();
        });
    } catch (...) {
        refreshError = std::current_exception();
    }
    // the posted record goes into the cache
    std::vector<QByteArray> holders;
    // Built after the refresh, so the server's values are included. The cells use bytes kept in
    // holders, which must live until the row store has taken the row.
    std::vector<qx::Cell> cells = m_edit.cells(m_fields, holders);
    if (hasCalculatedFields())
        calculate(cells, holders);
    const bool inserting = m_state == dsInsert;
    int row = m_current;
    if (inserting) {
        // The position is bounded by the rows now in the cache: insertAt 5 with 3 rows gives row
        // 3.
        row = qBound(0, m_edit.insertAt(), m_rows->count());
        Q_EMIT rowAboutToBeInserted(row);
        m_rows->insert(row, cells.data());
    } else {
        m_rows->replace(row, cells.data());
    }
    // The new texts and shifted row numbers make the indexes stale; locateIndex() builds them
    // again when needed.
    m_indexes.clear();
    m_edit.clear();
    m_state = dsBrowse;
    Q_EMIT stateChanged();
    if (inserting)
        Q_EMIT rowInserted(row);
    else
        Q_EMIT rowUpdated(row);
    m_eof = m_bof = false;
    // Only an insert can end on another row: an append to 3 rows with row 0 current moves to row
    // 3.
    if (row != m_current) {
        m_current = row;
        Q_EMIT scrolled();
    }
    // Thrown only now, when cache, state and signals agree. AfterPost is not called in this case.
    if (refreshError)
        std::rethrow_exception(refreshError);
    if (AfterPost)
        AfterPost(this);
}

void TQXDataSet::Delete()
{
    // A record not yet posted exists only in the buffer, so dropping it is the whole deletion and
    // no statement runs.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    // Pending changes are dropped first, so the delete statement's parameters come from the cached
    // row. In browse state this does nothing.
    Cancel();
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(this, QStringLiteral("Delete: Die Datenmenge ist geschlossen"));
    if (m_current < 0 || RecordCount() == 0)
        throw EQXDatabaseError::library(this, QStringLiteral("Delete: Die Datenmenge ist leer"));
    if (!detailsMayMove())
        return;
    const bool deleted = withErrorEvent(OnDeleteError, [this] {
        QXWaitCursor wait;
        runModify(m_deleteSQL, m_delete, "Löschen");
    });
    if (!deleted)
        return;
    removeFetchedRow(m_current);
    if (OnChange)
        OnChange(this);
}

// Takes a row out of the cache without touching the database. Unlike Post(), it corrects the
// indexes in place, which saves sorting them again.
void TQXDataSet::removeFetchedRow(int row)
{
    const bool current = row == m_current;
    Q_EMIT rowAboutToBeRemoved(row);
    m_rows->remove(row);
    for (const auto &index : m_indexes)
        index->removeRow(row);
    // A removed current row hands its number to its successor, or to the new last row. If a row
    // above goes, the number shifts: current 4 becomes 3 when row 1 is removed.
    if (current)
        m_current = qMin(row, m_rows->count() - 1);
    else if (m_current > row)
        --m_current;
    Q_EMIT rowRemoved(row);
    if (!current)
        return;
    // The last fetched row is gone, but the server may have more. With row 4 of 5 removed,
    // m_current is 3 for now and returns to 4 if another row arrives.
    if (m_rows->count() <= row) {
        ensureFetched(row);
        m_current = qMin(row, m_rows->count() - 1);
    }
    m_eof = m_rows->count() == 0;
    Q_EMIT scrolled();
}

// Removes a row from the cache only; no delete statement runs. Returns false if no row has the key
// or a detail keeps its pending edit.
bool TQXDataSet::CacheDelete(const QString &keyField, const QVariant &key)
{
    if (m_state != dsBrowse)
        throw EQXDatabaseError::library(this,
                                        QStringLiteral("CacheDelete: Die Datenmenge ist nicht im Lesemodus"));
    const QList<TQXField *> fields{FieldByName(keyField)};
    const QVariantList keys{key};
    // The current row is preferred when several match; otherwise the search fetches all rows and
    // takes the first match.
    const int row =
        m_current >= 0 && rowMatches(m_current, fields, keys, 0) ? m_current : searchRows(fields, keys, 0);
    if (row < 0)
        return false;
    if (row == m_current && !detailsMayMove())
        return false;
    removeFetchedRow(row);
    return true;
}
