#include "forms/FormKonverter.h"

#include "connection/Daten.h"
#include "controls/Application.h"
#include "controls/QXColors.h"
#include "controls/QXDataSetModel.h"
#include "controls/QXEditComponents.h"
#include "controls/QXFormStorage.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionPreview.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSource.h"
#include "db/QXError.h"
#include "db/QXField.h"
#include "db/QXUserFeedback.h"
#include "forms/FormAlsParteiAnlegen.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormJournal.h"
#include "forms/FormKandidaten.h"
#include "forms/FormKonverterUi.h"
#include "forms/FormListe.h"
#include "forms/ImpactPreviewPanel.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <limits>

TFOKonverter *FOKonverter = nullptr;

void setFormColor(QWidget *form, unsigned color)
{
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, qxColor(color));
    form->setPalette(palette);
    form->setAutoFillBackground(true);
}

void applyLookupSettings(TQXLookupEdit *edit)
{
    edit->SetColor(clInfoBk);
    edit->ColorGrid = tolvaneFormColor;
    edit->ColorOnNew = clRed;
    edit->ColorOnEdit = clWhite;
    edit->ColorSelectedFont = clRed;
    edit->DropDownWidth = 600;
    edit->SetDropDownHeight(143);
    edit->SetDropDownCount(11);
    edit->SetItemHeight(13);
    edit->DropDownOnArrow = true;
    edit->LocateOptions = loCaseInsensitive | loPartialKey;
    edit->MinSearch = 0;
    // The tool picks objects here; it does not delete them. (A Delete in the
    // drop-down would remove a customer's object outside every conversion.)
    edit->SetDeleteEnable(false);
    edit->GridOptions = 0;
    edit->TrackLookup = true;
    edit->MustFind = true;
    edit->Required = false;
    edit->AutoInsert = false;
    edit->ColumnStrings =
        QStringList{QStringLiteral("NUMMER;85"), QStringLiteral("NAME1;180"), QStringLiteral("ADRESSE;180"),
                    QStringLiteral("PLZ;40"), QStringLiteral("ORT;180")};
}

QTableView *makeDataGrid(TQXDataSource *source, const QString &hint, QWidget *parent)
{
    auto *grid = new QTableView(parent);
    auto *model = new QXDataSetModel(source, grid);
    grid->setModel(model);
    model->bindSelection(grid->selectionModel());
    grid->setToolTip(hint);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->hide();
    // Tab leaves the grid for the next control.
    grid->setTabKeyNavigation(false);
    return grid;
}

TFOKonverter::TFOKonverter(QWidget *parent)
    : TFOVater(QStringLiteral("FOKonverter"), parent)
    , m_module(TDMFIBVater::Create<TDMObjektAlsTolvane>(this))
    , m_ui(std::make_unique<TFOKonverterUi>())
{
    FOKonverter = this;
    TFOKonverterUi &ui = *m_ui;
    ui.setupUi(this, m_module);

    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { guard([this] { continueLoading(); }); });

    // The preview follows source, target, door and running number.
    auto feedPreview = [this] {
        m_ui->PreviewPanel->setInput(m_ui->EDVonObj->Text(), m_ui->EDZielObjekt->Text(), m_ui->EDTuer->text(),
                                     m_ui->EDLfdNr->text());
    };
    for (QLineEdit *edit : {static_cast<QLineEdit *>(ui.EDVonObj->EditControl()),
                            static_cast<QLineEdit *>(ui.EDZielObjekt->EditControl()),
                            static_cast<QLineEdit *>(ui.EDTuer), static_cast<QLineEdit *>(ui.EDLfdNr)})
        connect(edit, &QLineEdit::textChanged, ui.PreviewPanel, feedPreview);

    FormStorage->StoredProps = QStringList{QStringLiteral("Panel3.Width"), QStringLiteral("DBGrid3.Height")};
    FormStorage->Active = true;
    FormStorage->AfterRestorePlacement = [this](QObject *) {
        // The splitters hand out the sizes the storage gave the panels, once
        // the window's layout has settled on its restored size.
        const int panelWidth = m_ui->Panel3->width();
        const int gridHeight = m_ui->DBGrid3->height();
        QTimer::singleShot(0, this, [this, panelWidth, gridHeight] {
            m_ui->Splitter1->setSizes({panelWidth, std::max(0, m_ui->Splitter1->width() - panelWidth)});
            m_ui->Splitter2->setSizes({std::max(0, m_ui->Splitter2->height() - gridHeight), gridHeight});
        });
    };

    // The commands; the tool buttons and the keys trigger them. A text
    // field keeps Ctrl+Z while it has typing to undo.
    const QList<QPair<QAction *, void (TFOKonverter::*)()>> commands{
        {ui.ActConvert, &TFOKonverter::convertClick},
        {ui.ActSave, &TFOKonverter::saveClick},
        {ui.ActDiscard, &TFOKonverter::discardClick},
        {ui.ActUndo, &TFOKonverter::undoClick},
        {ui.ActJournal, &TFOKonverter::journalClick},
        {ui.ActList, &TFOKonverter::listClick},
        {ui.ActCandidates, &TFOKonverter::candidatesClick},
        {ui.ActHelp, &TFOKonverter::helpClick},
        {ui.ActTest, &TFOKonverter::testClick},
    };
    for (const auto &[action, handler] : commands)
        connect(action, &QAction::triggered, this,
                [this, handler] { guard([this, handler] { (this->*handler)(); }); });
    connect(ui.ActClose, &QAction::triggered, this, &QWidget::close);
    for (QLineEdit *edit : ui.Panel1->findChildren<QLineEdit *>())
        edit->installEventFilter(this);
    connect(ui.ActPrior, &QAction::triggered, this, [this] { guard([this] { moveSource(-1); }); });
    connect(ui.ActNext, &QAction::triggered, this, [this] { guard([this] { moveSource(1); }); });
    // While the lists load, the source's address is read in a piece of its own.
    connect(ui.SRMaster, &TQXDataSource::masterMoved, this, [this] {
        if (m_loading)
            m_sourcePending = true;
        else
            guard([this] { sourceMoved(); });
    });

    // The lists are read once the window runs, so that it shows at once.
    m_loading = true;
    showLoading(true);
    m_shownClock.start();
    m_loadTimer->start();
}

bool TFOKonverter::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Z in an entry field is the field's while it has typing to undo;
    // else the window's, which takes back the newest conversion. (A field
    // would take the key also with nothing to undo.)
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Undo)) {
        if (const auto *edit = qobject_cast<QLineEdit *>(watched); edit && !edit->isUndoAvailable())
            return true;
    }
    return TFOVater::eventFilter(watched, event);
}

TFOKonverter::~TFOKonverter()
{
    // The edits still change their text while the window's children go;
    // without the panel their feed to it ends here.
    delete m_ui->PreviewPanel;
    m_ui->PreviewPanel = nullptr;
    if (FOKonverter == this)
        FOKonverter = nullptr;
}

void TFOKonverter::CloseModule() { m_module->close(); }

void TFOKonverter::guard(const std::function<void()> &work)
{
    qxGuard([&] {
        try {
            work();
        } catch (const EQXDatabaseError &e) {
            // Once the connection is gone every database error follows from it.
            if (e.category() != EQXDatabaseError::Category::Connection && !m_connectionLost)
                throw;
            connectionLost();
        }
    });
}

void TFOKonverter::connectionLost(bool tell)
{
    // Said once; what fails afterwards for the same reason stays quiet.
    if (m_connectionLost)
        return;
    m_connectionLost = true;
    m_loading = false;
    showLoading(false);
    m_ui->Panel1->setEnabled(false);
    for (QAction *action :
         {m_ui->ActSave, m_ui->ActDiscard, m_ui->ActList, m_ui->ActCandidates, m_ui->ActUndo})
        action->setEnabled(false);
    if (m_candidates)
        m_candidates->close();
    if (tell)
        showMessage(MsgKind::Error, TDMObjektAlsTolvane::ConnectionLostMessage);
}

QString TFOKonverter::currentNumber(TQXDataSet *dataSet) const
{
    if (!dataSet->Active() || dataSet->IsEmpty())
        return {};
    return dataSet->FieldByName(QStringLiteral("NUMMER"))->AsString();
}

void TFOKonverter::OpenLists(int sourceRow, const QString &source, const QString &target)
{
    m_place = {sourceRow, source, target};
    m_loading = true;
    m_openStep = 0;
    continueLoading(true);
}

void TFOKonverter::continueLoading(bool openAtOnce)
{
    if (!m_loading)
        return;
    // The window says that the lists are loading before the server is asked:
    // a window on its way to the screen is waited for a moment.
    if (isVisible() && !(windowHandle() && windowHandle()->isExposed()) && m_shownClock.isValid()
        && m_shownClock.elapsed() < exposeWait) {
        m_loadTimer->start();
        return;
    }
    if (m_openStep == 0 && !m_ui->LoadingText->isHidden() && isVisible())
        repaint();
    // A piece waits for the server once at most: a read that goes to a
    // server far away waits a round trip, and the window takes no keys
    // meanwhile. The lists are opened first, a step a piece, both before
    // either reads on, so that both show their first rows at once; then what
    // the clerk's first keys need (the source's address, the preview) is
    // prepared. The later pieces read one list for a moment, a few rows at a
    // time. Last, the searches of the lookups get their indexes, one a piece,
    // so that the first key finds at once.
    TQXDataSet *quelle = m_module->TAQuellListe;
    TQXDataSet *ziel = m_module->TAZielListe;
    TQXDataSet *wohnung = m_module->TAWohnung;
    const QList<TQXDataSet *> lists{quelle, ziel};
    const bool firstPiece = m_ui->LoadingText->isHidden();
    const QString numberField = QStringLiteral("NUMMER");
    const TLocateOptions exact = 0;
    // Each step waits for the server once at most and says whether it had
    // anything to do.
    auto prepare = [](TQXDataSet *dataSet) {
        if (dataSet->Active() || dataSet->Prepared())
            return false;
        dataSet->Prepare();
        return true;
    };
    auto open = [](TQXDataSet *dataSet) {
        if (dataSet->Active())
            return false;
        dataSet->Open();
        return true;
    };
    auto openList = [](TQXDataSet *list) {
        if (list->Active())
            return false;
        // The first rows come with the server's first answer.
        list->SetLoadToMem(false);
        list->Open();
        list->FetchNext(listPiece);
        return true;
    };
    // The preview's panel says what keeps it from reading once it reads.
    auto preparePreview = [this] {
        try {
            return m_module->Preview->Prepare();
        } catch (const std::exception &) {
            return false;
        }
    };
    const std::function<bool()> openSteps[]{
        [&] {
            TQXTransaction *transaction = m_module->Transaction;
            if (!transaction || transaction->Active())
                return false;
            transaction->StartTransaction();
            return true;
        },
        [&] { return prepare(quelle); },
        [&] { return prepare(ziel); },
        [&] { return openList(quelle); },
        [&] { return openList(ziel); },
        [&] { return prepare(wohnung); },
        [&] { return open(wohnung); },
        [&] { return prepare(m_module->TAQuelle); },
        // The preview: its catalog statement prepared, the catalog read, its
        // own statement prepared.
        preparePreview,
        preparePreview,
        preparePreview,
    };
    const std::function<bool()> indexSteps[]{
        [&] { return m_ui->EDVonObj->PrepareSearch(); },
        [&] { return m_ui->EDZielObjekt->PrepareSearch(); },
        [&] { return quelle->PrepareLocate(numberField, exact); },
        [&] { return ziel->PrepareLocate(numberField, exact); },
        [&] { return m_ui->EDName->PrepareSearch(); },
        [&] { return m_ui->EDName2->PrepareSearch(); },
    };
    auto nextPiece = [this] {
        showLoading(true);
        m_loadTimer->start();
    };
    QElapsedTimer pieceClock;
    pieceClock.start();
    try {
        while (m_openStep < std::ssize(openSteps)) {
            if (openSteps[m_openStep++]() && !openAtOnce)
                return nextPiece();
        }
        // The module's error handling has logged a list that this login may
        // not read; without the lists the entry has nothing to work on.
        if (!quelle->Active() || !ziel->Active()) {
            showLoading(false);
            m_loading = false;
            m_ui->Panel1->setEnabled(false);
            showMessage(MsgKind::Error, ListsRefusedMessage);
            return;
        }
        if (m_sourcePending && !openAtOnce) {
            m_sourcePending = false;
            sourceMoved();
            return nextPiece();
        }
        if (firstPiece) {
            for (TQXDataSet *list : lists)
                list->FetchNext(listPiece);
        } else if (!quelle->AllFetched() || !ziel->AllFetched()) {
            // One list a piece, in turn.
            TQXDataSet *list = lists[m_fetchTurn++ % 2];
            if (list->AllFetched())
                list = list == quelle ? ziel : quelle;
            while (!list->AllFetched() && pieceClock.elapsed() < pieceMilliseconds)
                list->FetchNext(pieceRows);
            return nextPiece();
        }
        if (!quelle->AllFetched() || !ziel->AllFetched())
            return nextPiece();
        for (const auto &step : indexSteps) {
            if (step() && !openAtOnce)
                return nextPiece();
        }
    } catch (...) {
        m_loading = false;
        showLoading(false);
        throw;
    }
    showLoading(false);
    m_loading = false;
    quelle->SetLoadToMem(true);
    ziel->SetLoadToMem(true);
    if (m_place.source.isEmpty() || !quelle->Locate(numberField, m_place.source, exact))
        quelle->SetRecNo(m_place.sourceRow);
    if (!m_place.target.isEmpty())
        ziel->Locate(numberField, m_place.target, exact);
    sourceMoved();
}

void TFOKonverter::showLoading(bool loading)
{
    if (!loading)
        m_loadTimer->stop();
    if (m_ui->LoadingText->isHidden() != loading)
        return;
    m_ui->LoadingText->setVisible(loading);
    if (loading && m_ui->Panel1->isAncestorOf(focusWidget()))
        m_entryFocus = focusWidget();
    m_ui->Panel1->setEnabled(!loading && !m_connectionLost);
    // The entry takes the keys again where it left off; at the start the
    // source number.
    if (!loading && m_ui->Panel1->isEnabled()) {
        QWidget *focus = m_entryFocus && m_entryFocus->isEnabled() ? m_entryFocus.data() : nullptr;
        if (!focus && (!m_entryReady || !focusWidget() || !focusWidget()->isEnabled()))
            focus = m_ui->EDVonObj;
        if (focus == m_ui->EDVonObj)
            m_ui->EDVonObj->EditControl()->selectAll(); // typing replaces the number
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        m_entryFocus = nullptr;
        m_entryReady = true;
    }
    m_ui->ActDiscard->setEnabled(!loading && !m_connectionLost);
    m_ui->ActList->setEnabled(!loading && !m_connectionLost);
    if (loading)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFOKonverter::updateSaveState()
{
    m_ui->ActSave->setEnabled(!m_connectionLost && m_module->HasPendingUpdates());
    m_ui->ActUndo->setEnabled(!m_connectionLost && !m_module->PendingConversions().isEmpty());
    if (!m_connectionLost)
        m_ui->PreviewPanel->refresh();
}

void TFOKonverter::sourceMoved()
{
    const QString number = currentNumber(m_module->TAQuellListe);
    // Without a source (the list closed or empty) the proposal needs no
    // database.
    TSourceAddress address = splitSourceAddress({}, {}, {});
    if (!number.isEmpty())
        m_module->ReadSourceAddress(number, address.HausNr, address.Stiege, address.Geschoss, address.Tuer,
                                    address.LfdNr);
    TFOKonverterUi &ui = *m_ui;
    ui.EDHausNr->setText(address.HausNr);
    ui.EDStiege->setText(address.Stiege);
    ui.EDGeschoss->setText(address.Geschoss);
    ui.EDTuer->setText(address.Tuer);
    ui.EDLfdNr->setText(QString::number(address.LfdNr));
    TQXDataSet *quelle = m_module->TAQuellListe;
    ui.DBText10->setText(quelle->Active() && !quelle->IsEmpty()
                             ? quelle->FieldByName(QStringLiteral("Hausnr"))->AsString()
                             : QString());
}

TFOKonverter::Place TFOKonverter::currentPlace() const
{
    TQXDataSet *quelle = m_module->TAQuellListe;
    return {quelle->Active() ? quelle->RecNo() : 0, currentNumber(quelle),
            currentNumber(m_module->TAZielListe)};
}

void TFOKonverter::actOnModule(const std::function<bool(Place &)> &work)
{
    Place place = currentPlace();
    if (work(place)) {
        m_module->TAQuellListe->Close();
        m_module->TAZielListe->Close();
        OpenLists(place.sourceRow, place.source, place.target);
    }
    updateSaveState();
}

void TFOKonverter::convertClick()
{
    TFOKonverterUi &ui = *m_ui;
    if (!ui.Panel1->isEnabled())
        return;
    if (ui.EDTuer->text().isEmpty()) {
        showMessage(MsgKind::Error, QStringLiteral("Türnummer muß angegeben werden"));
        updateSaveState();
        return;
    }
    bool isNumber = false;
    const int lfdNr = ui.EDLfdNr->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        showMessage(MsgKind::Error, ImpactPreviewPanel::lfdNrMessage(ui.EDLfdNr->text()));
        return;
    }
    // What the fields show is what is converted: a field whose text is not
    // the object its list stands on (typed, found nowhere) refuses, as the
    // preview says.
    if (!ui.EDVonObj->ShowsCurrentRecord() || !ui.EDName->ShowsCurrentRecord()) {
        showMessage(MsgKind::Error, QStringLiteral("Quellobjekt nicht gefunden!"));
        return;
    }
    if (!ui.EDZielObjekt->ShowsCurrentRecord() || !ui.EDName2->ShowsCurrentRecord()) {
        showMessage(MsgKind::Error, QStringLiteral("Zielobjekt nicht gefunden!"));
        return;
    }
    const QString quelle = ui.EDVonObj->Text();
    const QString ziel = ui.EDZielObjekt->Text();
    bool converted = false;
    actOnModule([&](Place &place) {
        const TConversionOutcome outcome = m_module->ConvertToParty(
            quelle, ziel, ui.EDStiege->text(), ui.EDGeschoss->text(), ui.EDTuer->text(), lfdNr);
        showOutcomeMessages(outcome);
        converted = outcome.Done;
        if (!converted)
            return false;
        // The lists as the database now is: the source gone from both lists
        // (the source list on the row after it), the target with its new
        // party. Only the source's row changed in them, so it is taken out
        // instead of every object being read again.
        const QString numberField = QStringLiteral("NUMMER");
        const QString alteNummer = m_module->TAQuelle->FieldByName(numberField)->AsString();
        place.source.clear();
        place.target = m_module->TAZiel->FieldByName(numberField)->AsString();
        TQXDataSet *quellListe = m_module->TAQuellListe;
        TQXDataSet *zielListe = m_module->TAZielListe;
        if (!quellListe->Active() || !zielListe->Active() || !quellListe->CacheDelete(numberField, alteNummer)
            || !zielListe->CacheDelete(numberField, alteNummer)
            || !zielListe->Locate(numberField, place.target, 0))
            return true;
        m_module->TAWohnung->Close();
        m_module->TAWohnung->Open();
        return false;
    });
    if (converted)
        prepareEntry();
}

void TFOKonverter::prepareEntry()
{
    // What was typed belongs to the work just done: Ctrl+Z in a field takes
    // that work back now, not the typing (see eventFilter). Setting a
    // field's text forgets its typing and changes nothing else.
    for (QLineEdit *edit : m_ui->Panel1->findChildren<QLineEdit *>()) {
        if (edit->isUndoAvailable() || edit->isRedoAvailable())
            edit->setText(edit->text());
    }
    // While the lists load, the entry takes the keys there once they are read.
    m_entryFocus = m_ui->EDVonObj;
    if (!m_ui->Panel1->isEnabled())
        return;
    m_ui->EDVonObj->setFocus(Qt::OtherFocusReason);
    m_ui->EDVonObj->EditControl()->selectAll(); // typing replaces the number
    m_entryFocus = nullptr;
}

void TFOKonverter::saveClick()
{
    const bool journaled = m_module->SaveConversions(m_journal);
    updateSaveState();
    if (!journaled)
        showJournalFailure();
}

void TFOKonverter::showJournalFailure()
{
    // The message on top, its lines (one per conversion, any number of
    // them) in a field that scrolls and can be copied.
    const QString text = m_journal.failureMessage();
    const qsizetype split = text.indexOf(QLatin1String("\n\n"));
    QDialog box(this);
    box.setObjectName(QStringLiteral("JournalFailure"));
    box.setWindowTitle(QStringLiteral("Umwandlungsjournal"));
    auto *layout = new QVBoxLayout(&box);
    auto *head = new QLabel(split < 0 ? text : text.left(split), &box);
    head->setWordWrap(true);
    layout->addWidget(head);
    if (split >= 0) {
        auto *lines = new QPlainTextEdit(text.mid(split + 2), &box);
        lines->setReadOnly(true);
        lines->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(lines, 1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.resize(560, 360);
    box.exec();
}

void TFOKonverter::undoClick()
{
    bool undone = false;
    actOnModule([&](Place &place) {
        // The lists stand on the restored source afterwards.
        const QList<TConversionRecord> &pending = m_module->PendingConversions();
        place.source = pending.isEmpty() ? QString() : pending.last().Quelle;
        undone = m_module->UndoLastConversion();
        if (m_module->UndoLostConnection()) {
            connectionLost(false); // the undo has said so
            return false;
        }
        // Undone, or everything unsaved discarded (the lists closed with the
        // transaction): the lists as the database now is.
        return undone || !m_module->TAQuellListe->Active();
    });
    if (undone)
        prepareEntry();
}

void TFOKonverter::journalClick()
{
    bool reverted = false;
    actOnModule([&](Place &place) {
        TFOJournal journal(m_journal, this, m_module);
        journal.exec();
        // A conversion taken back is pending work: the lists as the database
        // now is, on the restored source.
        reverted = journal.RevertedAny();
        if (reverted)
            place.source =
                m_module->PendingConversions().value(m_module->PendingConversions().size() - 1).Quelle;
        return reverted;
    });
    if (reverted)
        prepareEntry();
}

void TFOKonverter::candidatesClick()
{
    if (!m_candidates) {
        m_candidates = new TFOKandidaten(m_module, this);
        m_candidates->OnTakeOver = [this](const TCandidate &c) { guard([&] { takeCandidate(c); }); };
    }
    m_candidates->show();
    m_candidates->raise();
    m_candidates->activateWindow();
}

void TFOKonverter::takeCandidate(const TCandidate &candidate)
{
    TFOKonverterUi &ui = *m_ui;
    if (!ui.Panel1->isEnabled())
        return;
    const TLocateOptions exact = 0;
    if (!m_module->TAQuellListe->Locate(QStringLiteral("NUMMER"), candidate.Quelle, exact)
        || !m_module->TAZielListe->Locate(QStringLiteral("NUMMER"), candidate.Ziel, exact)) {
        showMessage(MsgKind::Information,
                    QStringLiteral("%1 oder %2 ist nicht mehr in den Listen (schon umgewandelt?).")
                        .arg(candidate.Quelle.trimmed(), candidate.Ziel.trimmed()));
        return;
    }
    // The source's row filled the entry from its address.
    if (!candidate.Tuer.isEmpty()) {
        ui.EDStiege->setText(candidate.Stiege);
        ui.EDGeschoss->setText(candidate.Geschoss);
        ui.EDTuer->setText(candidate.Tuer);
    }
    activateWindow();
    ui.EDTuer->setFocus();
}

void TFOKonverter::listClick()
{
    const QString list =
        QFileDialog::getOpenFileName(this, QStringLiteral("Liste umwandeln"), m_listFolder,
                                     QStringLiteral("Listen (*.csv *.txt);;Alle Dateien (*)"));
    if (list.isEmpty())
        return;
    m_listFolder = QFileInfo(list).path();
    QString importConfig;
    if (!namesListColumns(list)
        && showMessage(MsgKind::Confirmation,
                       QStringLiteral("Die Liste \"%1\" hat keine Spalten QUELLE und ZIEL.\n"
                                      "Eine Importkonfiguration wählen, die ihre Spalten zuordnet?")
                           .arg(QFileInfo(list).fileName()),
                       MsgButtons::YesNo)
               == MsgResult::Yes) {
        importConfig = QFileDialog::getOpenFileName(this, QStringLiteral("Importkonfiguration"), m_listFolder,
                                                    QStringLiteral("Importkonfigurationen (*.cfg *.txt);;"
                                                                   "Alle Dateien (*)"));
        if (importConfig.isEmpty())
            return;
    }
    const QList<ListRow> rows = ConvertList(list, importConfig);
    if (rows.isEmpty())
        return;
    TFOListe result(list, rows, this);
    result.exec();
}

QList<ListRow> TFOKonverter::ConvertList(const QString &list, const QString &importConfig)
{
    qsizetype rowCount = 0;
    try {
        rowCount = checkList(list, importConfig);
        if (rowCount == 0) {
            showMessage(MsgKind::Information,
                        QStringLiteral("Die Liste \"%1\" enthält keine Zeilen.").arg(list));
            return {};
        }
    } catch (const ETextFileError &e) {
        showMessage(MsgKind::Error, e.Message());
        return {};
    }
    QList<ListRow> rows;
    actOnModule([&](Place &) {
        // The window stays painted and says how far the list is; "Abbrechen"
        // takes back the rows of this list. The list is one step for
        // "Rückgängig", under one savepoint on the server.
        QProgressDialog progress(
            QStringLiteral("Die Liste wird umgewandelt …"), QStringLiteral("Abbrechen"), 0,
            static_cast<int>(std::min<qsizetype>(rowCount, std::numeric_limits<int>::max())), this);
        progress.setWindowTitle(QStringLiteral("Liste umwandeln"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setValue(0);
        bool cancelled = false;
        m_module->BeginUndoStep();
        try {
            ListReader reader(list, importConfig);
            for (ListRow row; reader.next(row);) {
                convertListRow(*m_module, row);
                rows << row;
                progress.setLabelText(
                    QStringLiteral("Zeile %1 von %2 umgewandelt").arg(rows.size()).arg(rowCount));
                progress.setValue(static_cast<int>(std::min<qsizetype>(rows.size(), progress.maximum())));
                const Application *application = Application::instance();
                if (progress.wasCanceled() || (application && application->isTerminated())) {
                    cancelled = true;
                    break;
                }
            }
        } catch (const ETextFileError &e) {
            // Changed since it was checked: what was converted stays pending.
            showMessage(MsgKind::Error, e.Message());
        }
        progress.close();
        if (cancelled) {
            const bool takenBack = m_module->CancelUndoStep();
            rows.clear();
            if (takenBack && !Application::instance()->isTerminated())
                showMessage(
                    MsgKind::Information,
                    QStringLiteral("Abgebrochen: die Umwandlungen dieser Liste wurden zurückgenommen."));
        } else {
            m_module->EndUndoStep();
        }
        return true;
    });
    return rows;
}

void TFOKonverter::discardClick()
{
    // The lists again, on the saved state.
    actOnModule([this](Place &) {
        m_module->DiscardConversions();
        return true;
    });
}

void TFOKonverter::helpClick()
{
    if (FOHilfeKonverter)
        FOHilfeKonverter->exec();
}

void TFOKonverter::testClick()
{
    TFOAlsParteiAnlegen dialog(this);
    dialog.SetModule(m_module);
    dialog.LoadSource(m_module->TAQuellListe);
    bool converted = false;
    dialog.OnConverted = [&converted](QObject *) { converted = true; };
    actOnModule([&](Place &place) {
        dialog.exec();
        // The source is gone once it was converted.
        place.source.clear();
        return converted;
    });
}

void TFOKonverter::moveSource(int step)
{
    TQXDataSet *quelle = m_module->TAQuellListe;
    if (!quelle->Active())
        return;
    if (step < 0)
        quelle->Prior();
    else
        quelle->Next();
    // The source fields show the row the list moved to, also the one the
    // clerk was typing in.
    m_ui->EDVonObj->FollowCurrentRecord();
    m_ui->EDName->FollowCurrentRecord();
}

bool TFOKonverter::closeQuery()
{
    if (!m_ui->ActSave->isEnabled())
        return true;
    switch (showMessage(MsgKind::Confirmation, QStringLiteral("Änderungen speichern ?"),
                        MsgButtons::YesNoCancel)) {
    case MsgResult::Yes:
        saveClick();
        return true;
    case MsgResult::No:
        discardClick();
        return true;
    default:
        return false;
    }
}

void TFOKonverter::FormClose()
{
    // Journal entries still unwritten get a last try, else the lines to copy.
    if (!m_journal.unwritten().isEmpty() && !m_journal.append({}))
        showJournalFailure();
    if (m_connectionLost)
        return;
    if (DM)
        DM->CommitTransaction();
}

void TFOKonverter::showEvent(QShowEvent *e)
{
    TFOVater::showEvent(e);
    keepOnScreen();
    // Once the window manager has framed it, with the frame's real size.
    QTimer::singleShot(300, this, [this] { keepOnScreen(); });
}

void TFOKonverter::keepOnScreen()
{
    if (!isVisible() || isMaximized() || isFullScreen())
        return;
    QRect frame = frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Not framed yet: room for a title bar and borders.
    if (frame.size() == size())
        frame.adjust(-4, -(style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8), 4, 4);
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    // The size stays as stored unless the screen is smaller.
    const QSize fits(std::min(width(), area.width() - margins.left() - margins.right()),
                     std::min(height(), area.height() - margins.top() - margins.bottom()));
    if (fits != size())
        resize(fits.expandedTo(minimumSize()));
    const int frameWidth = width() + margins.left() + margins.right();
    const int frameHeight = height() + margins.top() + margins.bottom();
    const int x = std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frameWidth));
    const int y = std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frameHeight));
    if (x != pos().x() || y != pos().y())
        move(x, y);
}

void TFOKonverter::closeEvent(QCloseEvent *e)
{
    bool mayClose = false;
    guard([&] { mayClose = closeQuery(); });
    // Without a connection there is nothing left to save.
    mayClose = mayClose || m_connectionLost;
    if (!mayClose) {
        e->ignore();
        return;
    }
    guard([this] { FormClose(); });
    TFOVater::closeEvent(e);
}
