/*
 * Presents a dataset to Qt's item views as a table. Signals of the linked dataset drive the
 * private row handlers, which turn each change into the begin/end calls that Qt requires and keep
 * m_rows at the number of rows announced to the views. Cell and header requests go the other way,
 * through the fields collected in m_columns. Two flags hold the traffic apart: m_changingRows
 * marks a row announcement in progress, and m_syncing stops the view's selection and the dataset's
 * position from driving each other in a loop.
 */
#include "controls/QXDataSetModel.h"

#include "controls/Application.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QScopedValueRollback>

namespace {
// Rows requested in one fetchMore step; a view that still has space or scrolls further asks again.
constexpr int FetchBatch = 256;
}

QXDataSetModel::QXDataSetModel(TQXDataSource *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    connect(m_source, &TQXDataSource::linkChanged, this, &QXDataSetModel::relink);
    relink();
}

// The precondition for touching the dataset. Both pointers are QPointers, so a destroyed source or
// dataset reads as null here and the model counts as not showing.
bool QXDataSetModel::showing() const
{
    return m_source && m_source->Enabled() && m_dataSet && m_dataSet->Active();
}

void QXDataSetModel::relink()
{
    // Only the dataset connections are kept in this list, so the linkChanged connection made in
    // the constructor survives every relink.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_dataSet = m_source ? m_source->DataSet() : nullptr;
    if (m_dataSet) {
        // A changed field is reported as an update of the dataset's current row. On destroyed the
        // QPointer is already null, so the reset finds nothing to show and empties the model.
        m_connections << connect(m_dataSet, &TQXDataSet::reset, this, &QXDataSetModel::resetFromDataSet)
                      << connect(m_dataSet, &TQXDataSet::rowsFetched, this, &QXDataSetModel::rowsFetched)
                      << connect(m_dataSet, &TQXDataSet::rowAboutToBeInserted, this,
                                 &QXDataSetModel::rowAboutToBeInserted)
                      << connect(m_dataSet, &TQXDataSet::rowInserted, this, &QXDataSetModel::rowInserted)
                      << connect(m_dataSet, &TQXDataSet::rowAboutToBeRemoved, this,
                                 &QXDataSetModel::rowAboutToBeRemoved)
                      << connect(m_dataSet, &TQXDataSet::rowRemoved, this, &QXDataSetModel::rowRemoved)
                      << connect(m_dataSet, &TQXDataSet::rowUpdated, this, &QXDataSetModel::rowUpdated)
                      << connect(m_dataSet, &TQXDataSet::scrolled, this, &QXDataSetModel::datasetScrolled)
                      << connect(m_dataSet, &TQXDataSet::fieldChanged, this,
                                 [this] { rowUpdated(m_dataSet->RecNo()); })
                      << connect(m_dataSet, &QObject::destroyed, this, &QXDataSetModel::resetFromDataSet);
    }
    resetFromDataSet();
}

void QXDataSetModel::resetFromDataSet()
{
    // views asking for more rows while the reset is announced are answered afterwards
    const bool changing = std::exchange(m_changingRows, true);
    beginResetModel();
    // The columns are plain pointers to the dataset's fields, so they are collected afresh on
    // every reset and dropped when nothing is shown.
    m_columns.clear();
    m_rows = 0;
    // A reset lifts the block that a failed fetch has set, so views may ask for rows again.
    m_fetchFailed = false;
    if (showing()) {
        for (TQXField *f : m_dataSet->Fields()) {
            if (f->Visible())
                m_columns.append(f);
        }
        m_rows = m_dataSet->RecordCount();
    }
    endResetModel();
    // The earlier value is put back instead of false, so a reset that runs inside another row
    // announcement does not end that one's protection.
    m_changingRows = changing;
    // A model reset clears the current index of a selection model, so the dataset's row has to be
    // selected again.
    datasetScrolled();
}

void QXDataSetModel::rowsFetched(int first, int count)
{
    // A batch must join on exactly at the end: with 256 rows known, first must be 256, and 100 new
    // rows then become 256 to 355. Any other start means the counts have parted, and a full reset
    // brings them together.
    if (!showing() || first != m_rows)
        return resetFromDataSet();
    QScopedValueRollback guard(m_changingRows, true);
    beginInsertRows({}, first, first + count - 1);
    m_rows += count;
    endInsertRows();
}

void QXDataSetModel::rowAboutToBeInserted(int row)
{
    // A row equal to m_rows is allowed, since it appends at the end. On an early return
    // m_changingRows stays as it was, which tells rowInserted whether there is an announcement to
    // close.
    if (!showing() || row > m_rows)
        return;
    beginInsertRows({}, row, row);
    m_changingRows = true;
}

void QXDataSetModel::rowInserted(int)
{
    // Qt requires each endInsertRows to have its beginInsertRows, so an insertion that was not
    // announced is passed over here.
    if (!m_changingRows)
        return;
    m_changingRows = false;
    ++m_rows;
    endInsertRows();
}

void QXDataSetModel::rowAboutToBeRemoved(int row)
{
    // Stricter than for insertion: the row must exist, so m_rows itself is already out of range.
    if (!showing() || row >= m_rows)
        return;
    beginRemoveRows({}, row, row);
    m_changingRows = true;
}

void QXDataSetModel::rowRemoved(int)
{
    if (!m_changingRows)
        return;
    m_changingRows = false;
    --m_rows;
    endRemoveRows();
}

void QXDataSetModel::rowUpdated(int row)
{
    // Also filters a negative record number, which the fieldChanged connection may pass on when
    // the dataset has no current row.
    if (showing() && row >= 0 && row < m_rows && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void QXDataSetModel::bindSelection(QItemSelectionModel *selection)
{
    m_selection = selection;
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_syncing || !showing() || !current.isValid())
            return;
        {
            // While this guard is set, a scrolled signal raised by SetRecNo does not reach back
            // into the selection. The inner block ends the guard before datasetScrolled is called
            // below, which would otherwise return at once.
            QScopedValueRollback guard(m_syncing, true);
            try {
                m_dataSet->SetRecNo(current.row());
            } catch (const std::exception &e) {
                // the pending edit could not be saved: the user hears why and
                // the selection goes back to the dataset's row
                Application::showException(e);
            }
        }
        datasetScrolled();
    });
    datasetScrolled();
}

void QXDataSetModel::datasetScrolled()
{
    if (!m_selection || m_syncing || !showing())
        return;
    const int row = m_dataSet->RecNo();
    if (row < 0 || row >= m_rows || m_columns.isEmpty())
        return;
    // Compares rows only, so the user's current column is kept and an unchanged row causes no new
    // selection.
    if (m_selection->currentIndex().row() == row)
        return;
    // Setting the current index raises currentRowChanged; the guard keeps that handler from moving
    // the dataset again.
    QScopedValueRollback guard(m_syncing, true);
    // Without a current index the column is -1, which becomes column 0.
    const int column = qMax(0, m_selection->currentIndex().column());
    m_selection->setCurrentIndex(index(row, column),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int QXDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int QXDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant QXDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !showing() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    TQXField *field = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        // The stored value is read by row number, so painting any row leaves the dataset's current
        // record where it is.
        return field->GetText(field->fromStored(m_dataSet->storedValueAt(index.row(), field)), true);
    case Qt::EditRole:
        return field->fromStored(m_dataSet->storedValueAt(index.row(), field));
    case Qt::TextAlignmentRole:
        switch (field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftFloat:
        case ftBCD:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant QXDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    TQXField *field = m_columns[section];
    if (role == Qt::DisplayRole)
        return field->DisplayLabel();
    if (role == Qt::SizeHintRole) {
        const QFontMetrics metrics(QGuiApplication::font());
        // Column width follows the field's width in characters: with a "0" 7 pixels wide and a
        // DisplayWidth of 10 it is 7 * 10 + 8 = 78 pixels.
        return QSize(metrics.horizontalAdvance(u'0') * field->DisplayWidth() + 8, metrics.height() + 6);
    }
    return {};
}

Qt::ItemFlags QXDataSetModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

bool QXDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    // Without the check of m_fetchFailed a view would repeat a failing fetch, and its message,
    // each time it is laid out or scrolled.
    return !parent.isValid() && !m_fetchFailed && showing() && !m_dataSet->AllFetched();
}

void QXDataSetModel::fetchMore(const QModelIndex &parent)
{
    // not while the model is announcing rows (views ask again afterwards)
    if (m_changingRows || !canFetchMore(parent))
        return;
    try {
        // m_rows is not changed here; it grows only when the dataset reports the new rows through
        // rowsFetched.
        m_dataSet->FetchNext(FetchBatch);
    } catch (const std::exception &e) {
        // a view asks from Qt's event loop, which no error may reach: the
        // user hears why, the grid keeps the rows it has and stops asking
        // until the dataset is opened again
        m_fetchFailed = true;
        Application::showException(e);
    }
}
