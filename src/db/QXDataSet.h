#pragma once

#include "db/QXEditBuffer.h"
#include "db/QXField.h"
#include "db/QXQuery.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TQXDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };
enum TDataAction { daFail, daAbort, daRetry };
enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;
enum TWhenGetGenID { wgNever, wgOnNewRecord, wgBeforePost };

// Settings for keys drawn from a generator.
struct TAutoUpdateOptions
{
    QString GeneratorName;
    QString KeyFields;
    QString UpdateTableName;
    TWhenGetGenID WhenGetGenID = wgNever;
    int GeneratorStep = 1;
};

namespace qx {
class RowStore;
class LocateIndex;
struct Cell;
} // namespace qx

// An editable, cached dataset: a select statement read lazily through a
// cursor into a compact row cache, and insert, update, delete and refresh
// statements whose :NAME parameters take the current field values (:OLD_NAME
// the values as fetched).
class TQXDataSet : public QObject, private QXDatabaseUser, private QXTransactionUser
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TQXDataSet *dataSet)>;
    using TCanCloseEvent = std::function<void(TQXDataSet *dataSet, bool &canClose)>;
    using TDataSetErrorEvent =
        std::function<void(TQXDataSet *dataSet, const EQXDatabaseError &e, TDataAction &action)>;

    explicit TQXDataSet(QObject *owner = nullptr);
    ~TQXDataSet() override;

    // --- connection
    TQXDatabase *Database() const { return m_database; }
    void SetDatabase(TQXDatabase *db);
    TQXTransaction *Transaction() const { return m_transaction; }
    void SetTransaction(TQXTransaction *t);

    // --- statements
    QString SelectSQL() const { return m_params.sql(); }
    void SetSelectSQL(const QString &sql);
    QString InsertSQL() const { return m_insertSQL; }
    void SetInsertSQL(const QString &sql);
    QString UpdateSQL() const { return m_updateSQL; }
    void SetUpdateSQL(const QString &sql);
    QString DeleteSQL() const { return m_deleteSQL; }
    void SetDeleteSQL(const QString &sql);
    QString RefreshSQL() const { return m_refreshSQL; }
    void SetRefreshSQL(const QString &sql);
    // Parameters of the select statement.
    int ParamCount() const { return m_params.count(); }
    TQXSQLVar &Params(int index);
    TQXSQLVar &ParamByName(const QString &name);
    TQXSQLVar *FindParam(const QString &name);

    // --- options
    bool LoadToMem() const { return m_loadToMem; }
    void SetLoadToMem(bool v);
    bool PostOnMasterScroll() const { return m_postOnMasterScroll; }
    void SetPostOnMasterScroll(bool v) { m_postOnMasterScroll = v; }
    bool WaitEndMasterScroll() const { return m_waitEndMasterScroll; }
    void SetWaitEndMasterScroll(bool v) { m_waitEndMasterScroll = v; }
    TAutoUpdateOptions &AutoUpdateOptions() { return m_autoUpdate; }
    QString DateTimeDisplayFormat() const { return m_dateTimeDisplayFormat; }
    void SetDateTimeDisplayFormat(const QString &v) { m_dateTimeDisplayFormat = v; }
    // Master-detail: select parameters named like a master field take its value.
    TQXDataSource *DataSource() const;
    void SetDataSource(TQXDataSource *source);

    // --- events
    TNotifyEvent OnChange;      // entering edit or insert, after a delete
    TNotifyEvent OnPreparePost; // right before a post
    TCanCloseEvent OnCanClose;  // false keeps the dataset open
    TDataSetErrorEvent OnOpenError;
    TDataSetErrorEvent OnPostError;
    TDataSetErrorEvent OnDeleteError;
    TNotifyEvent OnCalcFields; // fills calculated fields, for every row
    TNotifyEvent OnNewRecord;
    TNotifyEvent AfterOpen;
    TNotifyEvent BeforeClose;
    TNotifyEvent AfterScroll;
    TNotifyEvent AfterPost;

    // --- state and navigation
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // Prepares the select statement without running it, so that a caller
    // can open piece by piece (one round trip to the server each); Open
    // prepares what is not prepared yet. Errors go to OnOpenError as in Open.
    void Prepare();
    bool Prepared() const { return m_select != nullptr; }
    TDataSetState State() const { return m_state; }
    void First();
    void Next();
    void Prior();
    void Last();
    void MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // Rows fetched so far.
    int RecordCount() const;
    // Current row, 0-based; -1 when there is none.
    int RecNo() const { return m_current; }
    void SetRecNo(int row);
    void FetchAll();
    bool AllFetched() const;
    // Fetches up to `count` more rows; returns how many came (0 at the end).
    // Waits for the server at most once: the rows the client library holds
    // come at once, and a read that had to wait for the server's next answer
    // ends the call, so that a caller reading piece by piece holds the user
    // up for one round trip at most. Call again for the rest.
    int FetchNext(int count);

    // --- editing
    void Insert();
    void Append();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options);
    // Builds what Locate needs to find `field`'s texts with `options` (all
    // rows read, a sorted index of them) ahead of the first search; false
    // when there was nothing to build.
    bool PrepareLocate(const QString &field, TLocateOptions options);
    // Takes the row whose `keyField` equals `key` out of the fetched rows
    // without any statement, for a row the database no longer has; the
    // dataset stays on its record (on the next one when it was this row).
    // False when no row matches.
    bool CacheDelete(const QString &keyField, const QVariant &key);
    // In-memory sort of the fetched rows (all rows are fetched first).
    void DoSort(const QStringList &fields, const QList<bool> &ascending);

    // --- fields
    const QList<TQXField *> &Fields() const { return m_fields; }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TQXField *FindField(const QString &name) const;
    TQXField *FieldByName(const QString &name) const;
    QVariant FieldValues(const QString &name) const { return FieldByName(name)->Value(); }
    void SetFieldValues(const QString &name, const QVariant &v) { FieldByName(name)->SetValue(v); }

    // --- for data sources
    // Asked by the master's source before the master moves: posts a pending
    // edit; false when the post error handler answered abort.
    bool masterMayMove();
    void addSource(TQXDataSource *source);
    void removeSource(TQXDataSource *source);

    // --- for fields, data sources and the grid model
    QVariant storedValue(const TQXField *field) const;
    void setStoredValue(TQXField *field, const QVariant &stored);
    // Stored value of a field in any fetched row (the record being edited for the current row).
    QVariant storedValueAt(int row, const TQXField *field) const;
    void addField(TQXField *field);
    void removeField(TQXField *field);
    void fieldPropertyChanged(TQXField *field);
    // Bytes held by the row cache (rows and their texts).
    qint64 cacheBytes() const;

Q_SIGNALS:
    void stateChanged();
    // The current row moved.
    void scrolled();
    // A value of the active record changed.
    void fieldChanged(TQXField *field);
    // Rows or fields were replaced (open, close, sort, refetch).
    void reset();
    void rowsFetched(int first, int count);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowUpdated(int row);
    void rowRemoved(int row);

protected:
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual TQXField *CreateField(const QString &name, int sqlType, int sqlScale, int sqlSubType, int sqlLen);

private:
    friend class TQXDataSource;
    void databaseDisconnecting() override;
    void transactionEnding(bool commit) override;
    void transactionEnded() override;

    void openCursor();
    void freeStatements();
    bool hasCalculatedFields() const;
    void calculate(std::vector<qx::Cell> &cells, std::vector<QByteArray> &holders);
    void closeCursor();
    void internalClose();
    void setState(TDataSetState s);
    TQXTransaction *usedTransaction() const;
    TQXDatabase *usedDatabase() const;
    void ensureFetched(int row);
    // Posts a pending edit; false when the record is still being edited.
    bool checkBrowse(const char *what);
    void startEditing(TDataSetState state, int insertAt);
    void applyDefaults();
    void runModify(const QString &sql, std::unique_ptr<qx::Statement> &statement, const char *what);
    void refreshEdited();
    void scrollTo(int row);
    // Takes a fetched row out of the cache and its indexes.
    void removeFetchedRow(int row);
    void invalidateIndexes();
    bool rowMatches(int row, const QList<TQXField *> &fields, const QVariantList &keys,
                    TLocateOptions options) const;
    int searchRows(const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options);
    // The index of a text field's values, built on first use.
    qx::LocateIndex *locateIndex(int field, bool caseInsensitive);
    void sortRows(const QStringList &fields, const QList<bool> &ascending);
    void masterChanged();
    void followMaster();
    // Whether the current row may change: asks the details directly.
    bool detailsMayMove();
    QVariant defaultValue(const TQXField *field) const;
    // The value of a statement parameter, by one rule for every statement of
    // the dataset: a modifying statement's NAME and OLD_NAME take the
    // record's own field; otherwise a field of the master's current row wins
    // over a parameter of the same name that the program set.
    QVariant paramValue(const QString &name, bool modifying) const;
    // Runs `step`; a database error goes to `handler` (action preset to fail):
    // retry runs the step again, abort drops the error (false), fail raises it.
    // Checks the connection, starts the transaction and prepares the select
    // statement where that was not done; the transaction.
    TQXTransaction *prepareSelect();
    template<typename Step>
    bool withErrorEvent(const TDataSetErrorEvent &handler, Step step);

    QPointer<TQXDatabase> m_database;
    QPointer<TQXTransaction> m_transaction;
    QPointer<TQXTransaction> m_registeredTransaction;
    QPointer<TQXDatabase> m_statementDb;
    qx::ParamList m_params; // of the select statement
    QString m_insertSQL, m_updateSQL, m_deleteSQL, m_refreshSQL;
    bool m_loadToMem = false;
    bool m_postOnMasterScroll = true;
    bool m_waitEndMasterScroll = false;
    TAutoUpdateOptions m_autoUpdate;
    QString m_dateTimeDisplayFormat;
    QPointer<TQXDataSource> m_dataSource;
    QList<QPointer<TQXDataSource>> m_sources; // the sources that show this dataset
    QTimer m_masterTimer;

    TDataSetState m_state = dsInactive;
    QList<TQXField *> m_fields;
    QList<TQXField *> m_autoFields;
    bool m_creatingFields = false;
    std::vector<int> m_fieldColumn; // per field: statement column, -1 for calculated

    std::unique_ptr<qx::Statement> m_select, m_insert, m_update, m_delete, m_refresh;
    std::unique_ptr<qx::RowStore> m_rows;
    mutable std::vector<std::unique_ptr<qx::LocateIndex>> m_indexes;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;

    qx::EditBuffer m_edit;
    // the calculated values of a row
    std::vector<QVariant> m_calc;
    const std::vector<qx::Cell> *m_calcCells = nullptr;
};

template<typename Step>
bool TQXDataSet::withErrorEvent(const TDataSetErrorEvent &handler, Step step)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (const EQXDatabaseError &e) {
            TDataAction action = daFail;
            if (handler)
                handler(this, e, action);
            if (action == daRetry)
                continue;
            if (action == daAbort)
                return false;
            throw;
        }
    }
}
