#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class TQXDataSet;

// The link between a dataset and the controls (and detail datasets) that
// follow it. Active and Enabled are one flag; switching Active also opens the
// dataset and switches master sources on or off.
class TQXDataSource : public QObject
{
    Q_OBJECT

public:
    using TOnActiveChange = std::function<void(TQXDataSource *sender, bool active)>;

    explicit TQXDataSource(QObject *owner = nullptr);

    TQXDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TQXDataSet *dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    bool Active() const { return m_enabled; }
    void SetActive(bool value);
    bool AutoOpen() const { return m_autoOpen; }
    void SetAutoOpen(bool v) { m_autoOpen = v; }
    bool AutoEnableMaster() const { return m_autoEnableMaster; }
    void SetAutoEnableMaster(bool v) { m_autoEnableMaster = v; }
    bool AutoDisableMaster() const { return m_autoDisableMaster; }
    void SetAutoDisableMaster(bool v) { m_autoDisableMaster = v; }
    TOnActiveChange OnActiveChange;

    // The datasets that follow this source's dataset as their master.
    void addDetail(TQXDataSet *detail);
    void removeDetail(TQXDataSet *detail);
    // Asked before the dataset's current row changes: each detail posts its
    // pending edit; false when one of them keeps it (its error handler
    // answered abort). A failing post raises its error.
    bool detailsMayMove();

Q_SIGNALS:
    // The dataset was replaced or the source switched on or off.
    void linkChanged();
    // The dataset's current row or rows changed (for detail datasets).
    void masterMoved();

private:
    QPointer<TQXDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    QList<QPointer<TQXDataSet>> m_details;
    bool m_enabled = true;
    bool m_autoOpen = true;
    bool m_autoEnableMaster = true;
    bool m_autoDisableMaster = true;
};
