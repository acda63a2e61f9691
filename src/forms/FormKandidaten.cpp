/*
 * Runs the candidate search in slices on the event loop and shows its proposals in a grid through
 * a filtering and sorting proxy. A zero-interval timer drives continueSearch, which re-arms it
 * until the search reports that it is done; the result then goes to m_candidates and from there
 * into the model. Each model row carries its index into m_candidates, so take-over and saving find
 * the proposal however the grid is sorted or filtered. The existence of m_search is the running
 * state: it must be gone before the final status text can be written. Model and m_candidates have
 * to be replaced together, or the stored indexes point to other proposals.
 */
#include "forms/FormKandidaten.h"

#include "controls/QXCustomBox.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "forms/FormKonverter.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace {

// The order is shared with the header labels in the constructor and with the list of texts in
// showCandidates; a new column needs its place in all three. Count stays last, as it gives the
// number of columns.
enum Column {
    Quelle,
    Ziel,
    Tuer,
    Stiege,
    Geschoss,
    Grund,
    Punkte,
    Ort,
    QuelleAdresse,
    ZielAdresse,
    Hinweis,
    Count
};

// Where a row keeps the index of its proposal, and the reason's name.
constexpr int indexRole = Qt::UserRole + 1;
// Set on the Grund cell only, as indexRole is on the Quelle cell only; reading either from another
// column gives an empty value.
constexpr int reasonRole = Qt::UserRole + 2;

QString place(const TCandidate &c) { return (c.Plz + u' ' + c.Ort).trimmed(); }

// Shows the rows of one place and one reason (empty: every one).
class CandidateFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Takes both criteria before filtering anew, so the rows are tested once per change and not
    // against one new and one old value.
    void setFilter(const QString &ort, const QString &grund)
    {
        m_ort = ort;
        m_grund = grund;
        invalidateFilter();
    }

protected:
    // The place is compared with the cell's visible text, so the combo's data must be built by
    // place() as well. The reason is compared by its name in reasonRole, because the cell shows
    // ReasonText instead.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QAbstractItemModel *m = sourceModel();
        return (m_ort.isEmpty() || m->index(row, Ort, parent).data().toString() == m_ort)
               && (m_grund.isEmpty() || m->index(row, Grund, parent).data(reasonRole).toString() == m_grund);
    }

private:
    QString m_ort;
    QString m_grund;
};

} // namespace

TFOKandidaten::TFOKandidaten(TDMObjektAlsTolvane *module, QWidget *parent)
    : TFOVater(QStringLiteral("FOKandidaten"), parent)
    , m_module(module)
{
    setWindowTitle(QStringLiteral("Kandidaten"));
    setWindowFlags(Qt::Window);
    resize(1180, 480);
    setFormColor(this, tolvaneFormColor);

    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    LblStatus = new QLabel(this);
    LblStatus->setObjectName(QStringLiteral("LblStatus"));
    CBOrt = new QComboBox(this);
    CBOrt->setObjectName(QStringLiteral("CBOrt"));
    CBOrt->setToolTip(QStringLiteral("Nur die Vorschläge eines Ortes zeigen"));
    CBOrt->setMinimumContentsLength(22);
    CBOrt->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CBGrund = new QComboBox(this);
    CBGrund->setObjectName(QStringLiteral("CBGrund"));
    CBGrund->setToolTip(QStringLiteral("Nur die Vorschläge eines Grundes zeigen"));
    CBGrund->addItem(QStringLiteral("alle Gründe"), QString());
    // The name serves as label and as data; the data must equal what showCandidates stores under
    // reasonRole, or the filter matches nothing.
    for (TCandidateReason reason :
         {TCandidateReason::SameAddress, TCandidateReason::Flat, TCandidateReason::Spelling})
        CBGrund->addItem(TCandidate::reasonName(reason), TCandidate::reasonName(reason));
    filters->addWidget(new QLabel(QStringLiteral("Ort:"), this));
    filters->addWidget(CBOrt);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(QStringLiteral("Grund:"), this));
    filters->addWidget(CBGrund);
    filters->addSpacing(12);
    filters->addWidget(LblStatus, 1);
    layout->addLayout(filters);

    m_model = new QStandardItemModel(0, Count, this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Quelle"), QStringLiteral("Ziel"), QStringLiteral("Tür"), QStringLiteral("Stiege"),
         QStringLiteral("Geschoss"), QStringLiteral("Grund"), QStringLiteral("Punkte"), QStringLiteral("Ort"),
         QStringLiteral("Adresse der Quelle"), QStringLiteral("Adresse des Ziels"),
         QStringLiteral("Hinweis")});
    m_filter = new CandidateFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setSortCaseSensitivity(Qt::CaseInsensitive);
    GridKandidaten = new QTableView(this);
    GridKandidaten->setObjectName(QStringLiteral("GridKandidaten"));
    GridKandidaten->setToolTip(
        QStringLiteral("Doppelklick übernimmt Quelle, Ziel, Tür, Stiege und Geschoß in die Eingabe"));
    GridKandidaten->setModel(m_filter);
    GridKandidaten->setSortingEnabled(true);
    setupRowList(GridKandidaten);
    GridKandidaten->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(GridKandidaten, 1);

    auto *buttons = new QHBoxLayout;
    BtnSearch = new QPushButton(QStringLiteral("Neu suchen"), this);
    BtnSearch->setObjectName(QStringLiteral("BtnSearch"));
    BtnSave = new QPushButton(QStringLiteral("Als Liste speichern"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnSave->setToolTip(
        QStringLiteral("Die ausgewählten Vorschläge als Liste für \"Liste\" und tolvane-batch"));
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    buttons->addWidget(BtnSearch);
    buttons->addWidget(BtnSave);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);

    // With an interval of 0 the timer fires when the event loop gets round to it, so input is
    // handled between two steps. Being single-shot, it runs no further step unless continueSearch
    // starts it again.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { qxGuard([this] { continueSearch(); }); });
    connect(BtnSearch, &QPushButton::clicked, this, [this] { qxGuard([this] { Search(); }); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { qxGuard([this] { SaveListClick(); }); });
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
    // The view's model is the proxy, so this row is a grid row, as TakeOver expects, not an index
    // into m_candidates.
    connect(GridKandidaten, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { qxGuard([this, index] { TakeOver(index.row()); }); });
    // Connected after CBGrund got its entries, so filling it does not call applyFilter during
    // construction.
    for (QComboBox *box : {CBOrt, CBGrund})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    EscapeCloses = true;
    LblStatus->setText(QStringLiteral("Noch nicht gesucht."));
}

TFOKandidaten::~TFOKandidaten() = default;

bool TFOKandidaten::Searching() const { return m_search != nullptr; }

// A finished or failed search leaves m_searched set, so showing the window again keeps the list.
// One broken off by hiding clears it and starts afresh here.
void TFOKandidaten::showEvent(QShowEvent *e)
{
    TFOVater::showEvent(e);
    if (!m_searched && !Searching())
        Search();
}

void TFOKandidaten::hideEvent(QHideEvent *e)
{
    TFOVater::hideEvent(e);
    if (!Searching())
        return;
    m_timer->stop();
    m_search.reset();
    m_searched = false;
    BtnSearch->setEnabled(true);
    LblStatus->setText(QStringLiteral("Die Suche wurde abgebrochen."));
}

// Assigning m_search drops a search still under way. The rows and m_candidates of the previous
// search stay until the new one is done.
void TFOKandidaten::Search()
{
    m_searched = true;
    m_search = std::make_unique<CandidateSearch>(m_module->Transaction);
    BtnSearch->setEnabled(false);
    BtnSave->setEnabled(false);
    LblStatus->setText(QStringLiteral("Die Objekte werden durchsucht …"));
    m_timer->start();
}

void TFOKandidaten::continueSearch()
{
    if (!m_search)
        return;
    bool done = false;
    try {
        done = m_search->step(searchStep);
    } catch (...) {
        // The failed search is dropped before the exception goes on to qxGuard in the timer's
        // handler, so Searching() is false again and "Neu suchen" can be used.
        m_search.reset();
        BtnSearch->setEnabled(true);
        LblStatus->setText(QStringLiteral("Die Suche ist fehlgeschlagen."));
        throw;
    }
    if (!done) {
        LblStatus->setText(
            QStringLiteral("Die Objekte werden durchsucht … %L1 Zeilen gelesen").arg(m_search->rowsRead()));
        m_timer->start();
        return;
    }
    // The result is fetched while the search object still exists, and the object goes before
    // showCandidates, since applyFilter writes no count while Searching() is true.
    m_candidates = m_search->result();
    m_search.reset();
    showCandidates();
}

void TFOKandidaten::showCandidates()
{
    GridKandidaten->setSortingEnabled(false);
    m_model->removeRows(0, m_model->rowCount());
    std::set<QString> places;
    m_model->setRowCount(int(m_candidates.size()));
    for (int r = 0; r < m_candidates.size(); ++r) {
        const TCandidate &c = m_candidates[r];
        const QStringList texts{c.Quelle.trimmed(), c.Ziel.trimmed(), c.Tuer,    c.Stiege,
                                c.Geschoss,         c.ReasonText,     QString(), place(c),
                                c.QuelleAdresse,    c.ZielAdresse,    c.Hinweis};
        for (int col = 0; col < Count; ++col) {
            auto *item = new QStandardItem(texts[col]);
            // Set as a value instead of text so that the proxy compares numbers: 9 comes before
            // 10, while as text "10" would come before "9".
            if (col == Punkte) {
                item->setData(c.Score, Qt::DisplayRole);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            if (c.Refused()) {
                item->setForeground(Qt::darkRed);
                item->setToolTip(c.Hinweis);
            }
            m_model->setItem(r, col, item);
        }
        // The link back to the proposal: it moves with the row when the proxy sorts, see Shown.
        m_model->item(r, Quelle)->setData(r, indexRole);
        m_model->item(r, Grund)->setData(TCandidate::reasonName(c.Reason), reasonRole);
        places.insert(place(c));
    }
    // Read before the box is cleared, so that the chosen place outlasts a new search.
    const QString ort = CBOrt->currentData().toString();
    {
        // Clearing and refilling change the current index, and each change would run applyFilter
        // on a half-filled box; it is called once below instead.
        const QSignalBlocker blocker(CBOrt);
        CBOrt->clear();
        CBOrt->addItem(QStringLiteral("alle Orte"), QString());
        for (const QString &p : places)
            CBOrt->addItem(p, p);
        // findData gives -1 for a place without proposals now; max turns that into 0, "alle Orte".
        CBOrt->setCurrentIndex(std::max(0, CBOrt->findData(ort)));
    }
    // Enabling sorts at once by the header's column; column -1 then restores the order in which
    // the search delivered the proposals.
    GridKandidaten->setSortingEnabled(true);
    GridKandidaten->sortByColumn(-1, Qt::AscendingOrder);
    applyFilter();
    GridKandidaten->resizeColumnsToContents();
    BtnSearch->setEnabled(true);
    BtnSave->setEnabled(!m_candidates.isEmpty());
}

// Also runs while a search is under way: the old rows are filtered, but the progress text stays.
// Otherwise the total and the refused are counted over all proposals, and the shown ones are added
// only when they differ: 120 found, 3 refused and 40 passing the filter give "120 Vorschläge, 3
// davon nicht umwandelbar (rot), 40 gezeigt."
void TFOKandidaten::applyFilter()
{
    static_cast<CandidateFilter *>(m_filter)->setFilter(CBOrt->currentData().toString(),
                                                        CBGrund->currentData().toString());
    if (Searching())
        return;
    const auto refused = std::count_if(m_candidates.cbegin(), m_candidates.cend(),
                                       [](const TCandidate &c) { return c.Refused(); });
    QString text = QStringLiteral("%L1 Vorschläge").arg(m_candidates.size());
    if (refused > 0)
        text += QStringLiteral(", %L1 davon nicht umwandelbar (rot)").arg(refused);
    if (m_filter->rowCount() != m_candidates.size())
        text += QStringLiteral(", %L1 gezeigt").arg(m_filter->rowCount());
    LblStatus->setText(text + u'.');
}

// The row must exist in the proxy; callers see to that. If the first grid row carries index 7,
// Shown(0) is m_candidates[7]. The reference holds only until the next search replaces the list.
const TCandidate &TFOKandidaten::Shown(int row) const
{
    return m_candidates[m_filter->index(row, Quelle).data(indexRole).toInt()];
}

void TFOKandidaten::TakeOver(int row)
{
    if (row < 0 || row >= m_filter->rowCount() || !OnTakeOver)
        return;
    OnTakeOver(Shown(row));
}

bool TFOKandidaten::SaveList(const QString &file)
{
    QList<int> rows;
    for (const QModelIndex &index : GridKandidaten->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model lists rows in no promised order; sorting the grid rows gives the order
    // on the screen.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) {
        showMessage(MsgKind::Information, QStringLiteral("Es ist kein Vorschlag ausgewählt."));
        return false;
    }
    QList<TCandidate> selected;
    for (int row : std::as_const(rows))
        selected << Shown(row);
    QString error;
    if (!writeCandidateList(file, selected, error)) {
        showMessage(MsgKind::Error,
                    QStringLiteral("Die Liste \"%1\" konnte nicht geschrieben werden: %2").arg(file, error));
        return false;
    }
    LblStatus->setText(
        QStringLiteral("%L1 Vorschläge in \"%2\" gespeichert.").arg(selected.size()).arg(file));
    return true;
}

void TFOKandidaten::SaveListClick()
{
    // Asked before the file dialog, so that nobody picks a file for nothing; SaveList checks again
    // for callers that pass a file directly.
    if (GridKandidaten->selectionModel()->selectedRows().isEmpty()) {
        showMessage(MsgKind::Information, QStringLiteral("Es ist kein Vorschlag ausgewählt."));
        return;
    }
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Als Liste speichern"),
        m_folder.isEmpty() ? QStringLiteral("kandidaten.csv") : m_folder + QStringLiteral("/kandidaten.csv"),
        QStringLiteral("Listen (*.csv)"));
    if (file.isEmpty())
        return;
    // Remembered before writing, so the next dialog opens in this folder even if the write fails.
    m_folder = QFileInfo(file).path();
    SaveList(file);
}
