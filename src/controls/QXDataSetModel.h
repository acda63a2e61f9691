#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class QItemSelectionModel;
class TQXDataSet;
class TQXDataSource;
class TQXField;

// Shows a data source's dataset in a grid: one column per visible field in
// field order (label and width from the field), rows fetched as the view
// scrolls. With a selection model bound, the view's current row and the
// dataset's current row follow each other.
class QXDataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QXDataSetModel(TQXDataSource *source, QObject *parent = nullptr);

    TQXDataSource *dataSource() const { return m_source; }
    void bindSelection(QItemSelectionModel *selection);
    TQXField *fieldAt(int column) const { return m_columns.value(column); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void relink();
    void resetFromDataSet();
    void rowsFetched(int first, int count);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowUpdated(int row);
    void datasetScrolled();
    bool showing() const;

    QPointer<TQXDataSource> m_source;
    QPointer<TQXDataSet> m_dataSet;
    QPointer<QItemSelectionModel> m_selection;
    QList<QMetaObject::Connection> m_connections;
    QList<TQXField *> m_columns;
    int m_rows = 0;
    bool m_syncing = false;
    bool m_changingRows = false;
    bool m_fetchFailed = false;
};
