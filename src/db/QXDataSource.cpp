/*
 * Passes a dataset's movements on to its followers and carries requests back. The dataset's
 * scrolled and reset signals come out as masterMoved, while a new dataset or a change of the
 * enabled flag gives linkChanged. In the other direction, detailsMayMove() asks the detail
 * datasets before the row changes.
 */
#include "db/QXDataSource.h"

#include "db/QXDataSet.h"

TQXDataSource::TQXDataSource(QObject *owner)
    : QObject(owner)
{
}

void TQXDataSource::SetDataSet(TQXDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_dataSet)
        m_dataSet->removeSource(this);
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->addSource(this);
        m_connections << connect(m_dataSet, &TQXDataSet::scrolled, this, &TQXDataSource::masterMoved)
                      << connect(m_dataSet, &TQXDataSet::reset, this, &TQXDataSource::masterMoved);
    }
    Q_EMIT linkChanged();
}

void TQXDataSource::SetEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    Q_EMIT linkChanged();
}

void TQXDataSource::SetActive(bool value)
{
    SetEnabled(value);
    TQXDataSource *master = m_dataSet ? m_dataSet->DataSource() : nullptr;
    // Climbs the chain of masters, and before the Open() below, so a master is switched on ahead
    // of its detail.
    if (master && ((value && m_autoEnableMaster) || (!value && m_autoDisableMaster)))
        master->SetActive(value);
    if (value && m_autoOpen && m_dataSet)
        m_dataSet->Open();
    if (OnActiveChange)
        OnActiveChange(this, value);
}

void TQXDataSource::addDetail(TQXDataSet *detail)
{
    if (!m_details.contains(detail))
        m_details.append(detail);
}

void TQXDataSource::removeDetail(TQXDataSet *detail) { m_details.removeAll(detail); }

bool TQXDataSource::detailsMayMove()
{
    if (!m_enabled)
        return true;
    // A copy, because posting a detail can run handlers that change m_details.
    const QList<QPointer<TQXDataSet>> details = m_details;
    for (const QPointer<TQXDataSet> &detail : details) {
        if (detail && !detail->masterMayMove())
            return false;
    }
    return true;
}
