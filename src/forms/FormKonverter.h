#pragma once

#include "conversion/ConversionJournal.h"
#include "conversion/ConversionList.h"
#include "forms/FormVater.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TDMObjektAlsTolvane;
class TQXDataSet;
class TQXDataSource;
class TQXEdit;
class TQXLookupEdit;
class TFOAlsParteiAnlegen;
class TFOKandidaten;
struct TCandidate;
class ImpactPreviewPanel;

// The converter window, the program's main window: source objects on the
// left, target objects and the target's parties on the right, the entry panel
// on top. Owns the conversion module; conversions collect in its transaction
// until they are saved (F2) or discarded.
class TFOKonverter : public TFOVater
{
    Q_OBJECT
public:
    explicit TFOKonverter(QWidget *parent = nullptr);
    ~TFOKonverter() override;

    TDMObjektAlsTolvane *Module() const { return m_module; }

    // Ends the conversion module's transaction (its close(): saved work is
    // committed already, unsaved work is rolled back); an error goes to the
    // caller. Called by the controller before DM shuts down.
    void CloseModule();

    // Whether the database connection was found gone; the window then said
    // so once (TDMObjektAlsTolvane::ConnectionLostMessage) and takes no more conversions.
    bool ConnectionLost() const { return m_connectionLost; }

    QToolBar *ToolBar1;
    QToolButton *TBSave;
    QToolButton *TBCancel;
    QToolButton *TBUndo;
    QToolButton *TBJournal;
    QToolButton *TBList;
    QToolButton *TBCandidates;
    QToolButton *SPHelp;
    QToolButton *TBClose;
    QToolButton *SPTest;
    // Shown while the lists are read.
    QLabel *LoadingText;
    QWidget *Panel1;
    TQXLookupEdit *EDVonObj;
    TQXLookupEdit *EDName;
    TQXLookupEdit *EDZielObjekt;
    TQXLookupEdit *EDName2;
    TQXEdit *EDHausNr;
    TQXEdit *EDStiege;
    TQXEdit *EDGeschoss;
    TQXEdit *EDTuer;
    TQXEdit *EDLfdNr;
    QLabel *DBText10;
    QPushButton *BtnOk;
    ImpactPreviewPanel *PreviewPanel;
    QSplitter *Splitter1;
    QWidget *Panel3;
    QWidget *Panel4;
    QSplitter *Splitter2;
    QTableView *DBGrid1;
    QTableView *DBGrid2;
    QTableView *DBGrid3;
    TQXDataSource *SRMaster;
    TQXDataSource *SRZiel;
    TQXDataSource *SRWohnung;

    void BtnOkClick();
    void SaveWork();
    void DiscardWork();
    // Ctrl+Z: back to the state before the newest unsaved conversion.
    void UndoClick();
    void JournalClick();
    ConversionJournal &Journal() { return m_journal; }
    // Asks for a list file (and, when it does not name the columns itself,
    // for an import configuration), converts it (ConvertList) and shows what
    // became of its rows.
    void ListClick();
    // Opens the window "Kandidaten" (one, kept while this window lives).
    void CandidatesClick();
    TFOKandidaten *Candidates() const { return m_candidates; }
    // Puts a proposal's source and target (in the lists), door, staircase
    // and floor into the entry; a proposal without door keeps what the
    // source's address proposes.
    void TakeCandidate(const TCandidate &candidate);
    // Converts the rows of a list (read through `importConfig` when given)
    // one after the other, each as a conversion of its own that is pending
    // until it is saved (and can be undone); the lists then show the result.
    // A list that cannot be read is refused whole with its message, before
    // anything is converted (no rows then).
    QList<ListRow> ConvertList(const QString &list, const QString &importConfig = {});
    void SPHelpClick();
    void TBCloseClick();
    void SPTestClick();
    void SRMasterDataChange();
    // F2 saves, F3 and F4 move the source list back and forward.
    void FormKeyDown(int key);
    // false keeps the window open.
    bool FormCloseQuery();
    void FormClose();

    // The lists opened (again) in the module's transaction, the source list on
    // row `sourceRow` (or the source `source` where it still exists), the
    // target list on `target` where it still exists. What the first piece of
    // rows does not hold is read while the window runs; until then the entry
    // panel is disabled and the window says that the lists are loading. A new
    // window starts so, and opens its lists once the message loop runs.
    void OpenLists(int sourceRow = 0, const QString &source = {}, const QString &target = {});
    bool ListsLoading() const { return m_loading; }

    // Rows of the first piece the lists read. The later pieces read
    // `pieceRows` at a time until `pieceMilliseconds` have passed.
    static inline int listPiece = 1000;
    static constexpr int pieceRows = 100;
    static constexpr int pieceMilliseconds = 15;

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void updateSaveState();
    // The journal's failure message in a window that scrolls.
    void showJournalFailure();
    // Moves the window (and shrinks it where the screen is smaller) so that
    // it lies on the screen it opens on, its frame included.
    void keepOnScreen();
    void continueLoading();
    void showLoading(bool loading);
    // Runs a handler's work: errors are shown, a lost connection once as
    // TDMObjektAlsTolvane::ConnectionLostMessage.
    void guard(const std::function<void()> &work);
    // The connection is gone: nothing more can be done here; `tell` shows the message.
    void connectionLost(bool tell = true);
    QWidget *makeAddressPanel(TQXDataSource *source, const QString &caption);
    TQXLookupEdit *makeLookup(TQXDataSource *source, const QString &field, const QString &hint);
    QString currentNumber(TQXDataSet *dataSet) const;

    TDMObjektAlsTolvane *m_module;
    // Where the lists go once they are read.
    struct Place
    {
        int sourceRow = 0;
        QString source;
        QString target;
    } m_place;
    bool m_loading = false;
    bool m_connectionLost = false;
    // The entry field that had the keys when the lists went to be read.
    QPointer<QWidget> m_entryFocus;
    // The entry has had the keys once (the first reading is done).
    bool m_entryReady = false;
    QTimer *m_loadTimer = nullptr;
    // Since the window was made; how long the first read waits for the
    // window to reach the screen (ms).
    QElapsedTimer m_shownClock;
    static constexpr int exposeWait = 500;
    ConversionJournal m_journal;
    // Where the last list was chosen.
    QString m_listFolder;
    TFOKandidaten *m_candidates = nullptr;
};

// Window colour of the tool's forms (red 240, green 251, blue 255).
inline constexpr unsigned tolvaneFormColor = 16776176;
void setFormColor(QWidget *form, unsigned color);
// The suite's lookup settings of the tool's lookup edits.
void applyLookupSettings(TQXLookupEdit *edit);
// A grid over a data source: the dataset's visible fields, whole rows selected.
QTableView *makeDataGrid(TQXDataSource *source, const QString &hint, QWidget *parent);
// Key preview: the key of a key press that `form` sees in its event filter,
// counted once where it starts (the focused control, or the form without
// one); 0 for every other event.
int previewKey(QWidget *form, QObject *watched, QEvent *event);

// The converter window; empty while none exists.
extern TFOKonverter *FOKonverter;
