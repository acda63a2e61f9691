#pragma once

#include "conversion/ConversionJournal.h"
#include "conversion/ConversionList.h"
#include "forms/FormVater.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>

class QTableView;
class QTimer;
class TDMObjektAlsTolvane;
class TQXDataSet;
class TQXDataSource;
class TQXLookupEdit;
class TFOKandidaten;
struct TCandidate;
struct TFOKonverterUi;

// The converter window, the program's main window: source objects on the
// left, target objects and the target's parties on the right, the entry panel
// on top. Owns the conversion module; conversions collect in its transaction
// until they are saved (F2) or discarded. Its components and commands
// (FormKonverterUi.h) are found by their names.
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
    // What closing the window does once the clerk may close it (the journal's
    // last try, the main transaction's commit); the controller calls it when
    // the program ends without the window being closed.
    void FormClose();

    // Whether the database connection was found gone; the window then said
    // so once (TDMObjektAlsTolvane::ConnectionLostMessage) and takes no more conversions.
    bool ConnectionLost() const { return m_connectionLost; }

    ConversionJournal &Journal() { return m_journal; }
    // The window "Kandidaten" once it has been opened (one, kept while this
    // window lives).
    TFOKandidaten *Candidates() const { return m_candidates; }
    // The command "Liste" after its file dialogs: converts the rows of a list
    // (read through `importConfig` when given) one after the other into the
    // pending work, as one undo step, with a progress window whose
    // "Abbrechen" takes back the rows of this list; the lists then show the
    // result. A list that cannot be read is refused whole with its message,
    // before anything is converted (no rows then).
    QList<ListRow> ConvertList(const QString &list, const QString &importConfig = {});

    // The lists opened (again) in the module's transaction, the source list on
    // row `sourceRow` (or the source `source` where it still exists), the
    // target list on `target` where it still exists. What the first piece of
    // rows does not hold is read while the window runs; until then the entry
    // panel is disabled and the window says that the lists are loading. A new
    // window starts so, and opens its lists once the message loop runs.
    void OpenLists(int sourceRow = 0, const QString &source = {}, const QString &target = {});
    bool ListsLoading() const { return m_loading; }
    // Said when the login may not read the lists.
    static inline const QString ListsRefusedMessage = QStringLiteral(
        "Die Objekte können nicht gelesen werden: dieser Anmeldung fehlt die Berechtigung dazu.");

    // Rows of the first piece the lists read, fewer than the server's first
    // answer holds, so that the first piece waits for no second one. The
    // later pieces read `pieceRows` at a time until `pieceMilliseconds` have
    // passed.
    static inline int listPiece = 200;
    static constexpr int pieceRows = 100;
    static constexpr int pieceMilliseconds = 15;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *e) override;

private:
    // Where the lists stand: the source list's row and object, the target.
    struct Place
    {
        int sourceRow = 0;
        QString source;
        QString target;
    };

    // The commands.
    void convertClick();
    void saveClick();
    void discardClick();
    // Back to the state before the newest unsaved conversion (or list).
    void undoClick();
    void journalClick();
    // Asks for a list file (and, when it does not name the columns itself,
    // for an import configuration), converts it (ConvertList) and shows what
    // became of its rows.
    void listClick();
    void candidatesClick();
    void helpClick();
    void testClick();
    // F3 and F4 move the source list back (-1) and forward (1).
    void moveSource(int step);
    // Puts a proposal's source and target (in the lists), door, staircase
    // and floor into the entry; a proposal without door keeps what the
    // source's address proposes.
    void takeCandidate(const TCandidate &candidate);
    void sourceMoved();
    // The entry after a conversion, an undo or a revert: the next conversion
    // starts at the source number, its text selected.
    void prepareEntry();
    // false keeps the window open.
    bool closeQuery();

    // Runs `work` on the module and then shows the lists as the database now
    // is: `work` gets the place the lists stand on, may change it, and says
    // whether they are to be read again there. The buttons follow the
    // pending work.
    void actOnModule(const std::function<bool(Place &)> &work);
    Place currentPlace() const;
    void updateSaveState();
    // The journal's failure message in a window that scrolls.
    void showJournalFailure();
    // Moves the window (and shrinks it where the screen is smaller) so that
    // it lies on the screen it opens on, its frame included.
    void keepOnScreen();
    // Reads the next piece of the lists; `openAtOnce` opens them in one go
    // (the lists opened again after a save or discard).
    void continueLoading(bool openAtOnce = false);
    void showLoading(bool loading);
    // Runs a handler's work: errors are shown, a lost connection once as
    // TDMObjektAlsTolvane::ConnectionLostMessage.
    void guard(const std::function<void()> &work);
    // The connection is gone: nothing more can be done here; `tell` shows the message.
    void connectionLost(bool tell = true);
    QString currentNumber(TQXDataSet *dataSet) const;

    TDMObjektAlsTolvane *m_module;
    std::unique_ptr<TFOKonverterUi> m_ui;
    // Where the lists go once they are read.
    Place m_place;
    bool m_loading = false;
    // The next step of opening the lists (see continueLoading).
    int m_openStep = 0;
    // Which list the next piece reads.
    int m_fetchTurn = 0;
    // The source list moved while loading: its address is still to be read.
    bool m_sourcePending = false;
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

// The converter window; empty while none exists.
extern TFOKonverter *FOKonverter;
