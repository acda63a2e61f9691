#pragma once

#include "conversion/CandidateFinder.h"
#include "forms/FormVater.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTimer;
class TDMObjektAlsTolvane;

// "Kandidaten": the objects that should be parties of another, as the
// candidate search proposes them, sortable and filtered by place and reason.
// The search runs in small steps while the window is open, so that the
// converter window takes input meanwhile; it reads in the conversion
// module's transaction and so sees the unsaved conversions. A double click
// hands a proposal to the converter window's entry fields (OnTakeOver);
// "Als Liste speichern" writes the selected proposals as a list file.
class TFOKandidaten : public TFOVater
{
    Q_OBJECT
public:
    TFOKandidaten(TDMObjektAlsTolvane *module, QWidget *parent = nullptr);
    ~TFOKandidaten() override;

    // Starts the search (again); the list fills when it is done. The window
    // starts it when it is first shown; hiding it stops a search under way.
    void Search();
    bool Searching() const;
    // The proposals the search found.
    const QList<TCandidate> &Candidates() const { return m_candidates; }
    // The proposal shown in row `row` of the grid (sorted and filtered).
    const TCandidate &Shown(int row) const;
    // Writes the selected proposals, in the order shown; false when none is
    // selected or the file cannot be written (said in a message).
    bool SaveList(const QString &file);
    void SaveListClick();
    // Hands the proposal in grid row `row` over (OnTakeOver).
    void TakeOver(int row);

    std::function<void(const TCandidate &)> OnTakeOver;

    // Rows the search reads per step.
    static inline int searchStep = 2000;

    QLabel *LblStatus;
    QComboBox *CBOrt;
    QComboBox *CBGrund;
    QTableView *GridKandidaten;
    QPushButton *BtnSearch;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void continueSearch();
    void showCandidates();
    void applyFilter();

    TDMObjektAlsTolvane *m_module;
    std::unique_ptr<CandidateSearch> m_search;
    QTimer *m_timer;
    QList<TCandidate> m_candidates;
    QStandardItemModel *m_model;
    QSortFilterProxyModel *m_filter;
    QString m_folder;
    bool m_searched = false;
};
