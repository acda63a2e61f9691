#include "forms/FormKonverter.h"

#include "connection/Daten.h"
#include "controls/Application.h"
#include "controls/QXColors.h"
#include "controls/QXDataSetModel.h"
#include "controls/QXEditComponents.h"
#include "controls/QXFormStorage.h"
#include "controls/QXLookupComponents.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSource.h"
#include "db/QXError.h"
#include "db/QXField.h"
#include "db/QXUserFeedback.h"
#include "forms/FormAlsParteiAnlegen.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormJournal.h"
#include "forms/FormKandidaten.h"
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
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

namespace {

QLabel *label(const QString &text, QWidget *parent, bool bold = false)
{
    auto *result = new QLabel(text, parent);
    if (bold) {
        QFont f = result->font();
        f.setBold(true);
        result->setFont(f);
    }
    return result;
}

TQXEdit *smallEdit(const char *name, const QString &hint, QWidget *parent)
{
    auto *edit = new TQXEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(hint);
    return edit;
}

QToolButton *toolButton(const char *name, const QString &text, const QString &hint,
                        QStyle::StandardPixmap icon, QToolBar *bar)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(hint);
    button->setIcon(bar->style()->standardIcon(icon));
    // The tool bar is for the mouse and its keys; Tab stays in the entry.
    button->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(button);
    return button;
}

} // namespace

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

int previewKey(QWidget *form, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return 0;
    // The key goes to the focused control first, then up to its parents.
    auto *widget = static_cast<QWidget *>(watched);
    QWidget *focus = form->focusWidget();
    if (widget->window() != form || (focus ? widget != focus : widget != form))
        return 0;
    return static_cast<QKeyEvent *>(event)->key();
}

TFOKonverter::TFOKonverter(QWidget *parent)
    : TFOVater(QStringLiteral("FOKonverter"), parent)
    , m_module(TDMFIBVater::Create<TDMObjektAlsTolvane>(this))
{
    FOKonverter = this;
    setWindowTitle(QStringLiteral("Objekte --> Parteien"));
    setWindowFlags(Qt::Window);
    resize(650, 696);
    move(471, 378);
    setMinimumSize(650, 550);
    setFormColor(this, tolvaneFormColor);

    SRMaster = new TQXDataSource(this);
    SRMaster->setObjectName(QStringLiteral("SRMaster"));
    SRMaster->SetDataSet(m_module->TAQuellListe);
    SRZiel = new TQXDataSource(this);
    SRZiel->setObjectName(QStringLiteral("SRZiel"));
    SRZiel->SetDataSet(m_module->TAZielListe);
    SRWohnung = new TQXDataSource(this);
    SRWohnung->setObjectName(QStringLiteral("SRWohnung"));
    SRWohnung->SetDataSet(m_module->TAWohnung);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(29);
    TBSave = toolButton("TBSave", QStringLiteral("Speichern"), QStringLiteral("Speichern"),
                        QStyle::SP_DialogSaveButton, ToolBar1);
    TBSave->setEnabled(false);
    TBCancel = toolButton("TBCancel", QStringLiteral("Verwerfen"),
                          QStringLiteral("Änderungen verwerfen und Daten neu laden"),
                          QStyle::SP_DialogDiscardButton, ToolBar1);
    TBUndo = toolButton("TBUndo", QStringLiteral("Rückgängig"),
                        QStringLiteral("Letzte ungespeicherte Umwandlung rückgängig machen (Strg+Z)"),
                        QStyle::SP_ArrowBack, ToolBar1);
    TBUndo->setEnabled(false);
    TBJournal = toolButton("TBJournal", QStringLiteral("Journal"),
                           QStringLiteral("Gespeicherte Umwandlungen anzeigen"),
                           QStyle::SP_FileDialogDetailedView, ToolBar1);
    TBList =
        toolButton("TBList", QStringLiteral("Liste"), QStringLiteral("Eine Liste von Objekten umwandeln"),
                   QStyle::SP_FileDialogListView, ToolBar1);
    TBCandidates = toolButton("TBCandidates", QStringLiteral("Kandidaten"),
                              QStringLiteral("Objekte, die Parteien eines anderen Objekts sein sollten"),
                              QStyle::SP_FileDialogContentsView, ToolBar1);
    // Its picture only, and small pictures (the bar is 29 pixels high): the
    // tool bar fits the window's width.
    TBCandidates->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setIconSize(QSize(16, 16));
    TBCandidates->setToolTip(
        QStringLiteral("Kandidaten: Objekte, die Parteien eines anderen Objekts sein sollten"));
    ToolBar1->addSeparator();
    SPHelp = toolButton("SPHelp", QStringLiteral("Hilfe"), QStringLiteral("Hilfe"),
                        QStyle::SP_MessageBoxQuestion, ToolBar1);
    TBClose = toolButton("TBClose", QStringLiteral("Schließen"), QStringLiteral("Fenster schließen"),
                         QStyle::SP_DialogCancelButton, ToolBar1);
    auto *gap = new QWidget(ToolBar1);
    gap->setFixedWidth(39);
    QAction *gapAction = ToolBar1->addWidget(gap);
    SPTest = toolButton("SPTest", QStringLiteral("Extern"), QStringLiteral("Extern"), QStyle::SP_ArrowRight,
                        ToolBar1);
    // The button stays, its action is hidden from the tool bar, and so is the
    // gap before it (it would only push the tool bar into its overflow menu).
    ToolBar1->actions().last()->setVisible(false);
    gapAction->setVisible(false);
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { guard([this] { continueLoading(); }); });
    layout->addWidget(ToolBar1);

    // Entry panel.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(92);
    auto *entry = new QGridLayout(Panel1);
    entry->setContentsMargins(6, 3, 6, 3);
    entry->setHorizontalSpacing(6);
    entry->setVerticalSpacing(2);
    entry->addWidget(label(QStringLiteral("Von Objektnummer (Quellobjekt)"), Panel1), 0, 0, 1, 2);
    entry->addWidget(label(QStringLiteral("als Partei unter Objektnummer (Zielobjekt)"), Panel1), 0, 2, 1, 2);
    EDVonObj =
        makeLookup(SRMaster, QStringLiteral("NUMMER"),
                   QStringLiteral("Hier die Objektnummer eingeben, die als Partei gespeichert werden soll."));
    EDVonObj->setObjectName(QStringLiteral("EDVonObj"));
    EDName = makeLookup(SRMaster, QStringLiteral("NAME1"),
                        QStringLiteral("Hier den Namen eingeben, die als Partei gespeichert werden soll."));
    EDName->setObjectName(QStringLiteral("EDName"));
    EDZielObjekt = makeLookup(SRZiel, QStringLiteral("NUMMER"),
                              QStringLiteral("Objekt, das die neue Partei erhalten soll"));
    EDZielObjekt->setObjectName(QStringLiteral("EDZielObjekt"));
    EDName2 = makeLookup(SRZiel, QStringLiteral("NAME1"), QStringLiteral("Name des Zielobjekts"));
    EDName2->setObjectName(QStringLiteral("EDName2"));
    entry->addWidget(EDVonObj, 1, 0);
    entry->addWidget(EDName, 1, 1);
    entry->addWidget(EDZielObjekt, 1, 2);
    entry->addWidget(EDName2, 1, 3);
    entry->setColumnStretch(1, 1);
    entry->setColumnStretch(3, 1);

    auto *small = new QGridLayout;
    small->setHorizontalSpacing(4);
    small->setVerticalSpacing(0);
    EDHausNr = smallEdit("EDHausNr", QStringLiteral("Hausnummer"), Panel1);
    EDHausNr->setReadOnly(true);
    EDHausNr->setEnabled(false);
    EDStiege = smallEdit("EDStiege", QStringLiteral("Optionale Angabe der Stiege"), Panel1);
    EDGeschoss = smallEdit("EDGeschoss", QStringLiteral("Optionale Angabe des Geschoßes"), Panel1);
    EDTuer = smallEdit(
        "EDTuer", QStringLiteral("Türnummer muß angegeben werden. (Kann auch fiktive Nummer sein)"), Panel1);
    EDLfdNr = smallEdit("EDLfdNr", QStringLiteral("Laufende Nummer"), Panel1);
    // As long as their columns hold: texts of 10 characters, a 16-bit number.
    for (TQXEdit *edit : {EDStiege, EDGeschoss, EDTuer})
        edit->setMaxLength(10);
    EDLfdNr->setValidator(new QIntValidator(-32768, 32767, EDLfdNr));
    const QList<QPair<QString, TQXEdit *>> fields{{QStringLiteral("Hnr"), EDHausNr},
                                                  {QStringLiteral("Stiege"), EDStiege},
                                                  {QStringLiteral("Gesch."), EDGeschoss},
                                                  {QStringLiteral("TürNr."), EDTuer},
                                                  {QStringLiteral("LfdNr."), EDLfdNr}};
    for (int i = 0; i < fields.size(); ++i) {
        small->addWidget(label(fields[i].first, Panel1), 0, i);
        fields[i].second->setFixedWidth(52);
        small->addWidget(fields[i].second, 1, i);
    }
    DBText10 = label(QString(), Panel1, true);
    DBText10->setObjectName(QStringLiteral("DBText10"));
    DBText10->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBText10->setMinimumWidth(70);
    BtnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), Panel1);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setToolTip(QStringLiteral("Konvertierung durchführen"));
    // Enter presses it (the window's OK action); a click leaves the focus
    // where it is, so the entry is converted as it stands on the screen.
    BtnOk->setDefault(true);
    BtnOk->setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout;
    row->addWidget(DBText10, 0, Qt::AlignBottom);
    row->addLayout(small);
    row->addStretch(1);
    row->addWidget(BtnOk, 0, Qt::AlignBottom);
    entry->addLayout(row, 2, 0, 1, 4);
    layout->addWidget(Panel1);
    // What the entry would do, following source, target, door and running number.
    PreviewPanel = new ImpactPreviewPanel(m_module->Preview, this);
    layout->addWidget(PreviewPanel);
    auto feedPreview = [this] {
        PreviewPanel->setInput(EDVonObj->Text(), EDZielObjekt->Text(), EDTuer->text(), EDLfdNr->text());
    };
    for (QLineEdit *edit : {static_cast<QLineEdit *>(EDVonObj->EditControl()),
                            static_cast<QLineEdit *>(EDZielObjekt->EditControl()),
                            static_cast<QLineEdit *>(EDTuer), static_cast<QLineEdit *>(EDLfdNr)})
        connect(edit, &QLineEdit::textChanged, PreviewPanel, feedPreview);

    // Main area.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *left = new QVBoxLayout(Panel3);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(makeAddressPanel(SRMaster, QStringLiteral("Quellobjekt")));
    DBGrid1 = makeDataGrid(SRMaster, QStringLiteral("Liste der Objekte"), this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    left->addWidget(DBGrid1, 1);
    Panel4 = new QWidget(Splitter1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *right = new QVBoxLayout(Panel4);
    right->setContentsMargins(0, 0, 0, 0);
    QWidget *panel5 = makeAddressPanel(SRZiel, QStringLiteral("Zielobjekt"));
    panel5->setObjectName(QStringLiteral("Panel5"));
    right->addWidget(panel5);
    Splitter2 = new QSplitter(Qt::Vertical, Panel4);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    DBGrid2 = makeDataGrid(SRZiel, QStringLiteral("Liste der Zielobjekte"), this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid3 = makeDataGrid(SRWohnung, QStringLiteral("Bereits vorhandene Parteien"), this);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    Splitter2->addWidget(DBGrid2);
    Splitter2->addWidget(DBGrid3);
    Splitter2->setStretchFactor(0, 1);
    right->addWidget(Splitter2, 1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({270, 380});
    Splitter2->setSizes({300, 150});
    layout->addWidget(Splitter1, 1);

    // A status line under the lists while they are read.
    LoadingText = new QLabel(QStringLiteral("Die Listen werden geladen …"), this);
    LoadingText->setObjectName(QStringLiteral("LoadingText"));
    LoadingText->setContentsMargins(6, 3, 6, 3);
    LoadingText->hide();
    layout->addWidget(LoadingText);

    setTabOrder(EDVonObj, EDZielObjekt);
    setTabOrder(EDZielObjekt, EDStiege);
    setTabOrder(EDStiege, EDGeschoss);
    setTabOrder(EDGeschoss, EDTuer);
    setTabOrder(EDTuer, BtnOk);
    setTabOrder(BtnOk, EDName);
    setTabOrder(EDName, EDName2);
    setTabOrder(EDName2, EDLfdNr);
    setTabOrder(EDLfdNr, EDHausNr);
    setTabOrder(EDHausNr, DBGrid1);
    setTabOrder(DBGrid1, DBGrid2);
    setTabOrder(DBGrid2, DBGrid3);

    FormStorage->StoredProps = QStringList{QStringLiteral("Panel3.Width"), QStringLiteral("DBGrid3.Height")};
    FormStorage->Active = true;
    FormStorage->AfterRestorePlacement = [this](QObject *) {
        // The splitters hand out the sizes the storage gave the panels, once
        // the window's layout has settled on its restored size.
        const int panelWidth = Panel3->width();
        const int gridHeight = DBGrid3->height();
        QTimer::singleShot(0, this, [this, panelWidth, gridHeight] {
            Splitter1->setSizes({panelWidth, std::max(0, Splitter1->width() - panelWidth)});
            Splitter2->setSizes({std::max(0, Splitter2->height() - gridHeight), gridHeight});
        });
    };

    connect(TBSave, &QToolButton::clicked, this, [this] { guard([this] { SaveWork(); }); });
    connect(TBCancel, &QToolButton::clicked, this, [this] { guard([this] { DiscardWork(); }); });
    connect(TBUndo, &QToolButton::clicked, this, [this] { guard([this] { UndoClick(); }); });
    connect(TBJournal, &QToolButton::clicked, this, [this] { guard([this] { JournalClick(); }); });
    connect(TBList, &QToolButton::clicked, this, [this] { guard([this] { ListClick(); }); });
    connect(TBCandidates, &QToolButton::clicked, this, [this] { guard([this] { CandidatesClick(); }); });
    connect(SPHelp, &QToolButton::clicked, this, [this] { guard([this] { SPHelpClick(); }); });
    connect(TBClose, &QToolButton::clicked, this, [this] { guard([this] { TBCloseClick(); }); });
    connect(SPTest, &QToolButton::clicked, this, [this] { guard([this] { SPTestClick(); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { guard([this] { BtnOkClick(); }); });
    connect(SRMaster, &TQXDataSource::masterMoved, this, [this] { guard([this] { SRMasterDataChange(); }); });

    // The window's keys. They reach the window from every control in it; a
    // text field keeps Ctrl+Z while it has typing to undo.
    auto windowKey = [this](const QKeySequence &keys, const std::function<void()> &work) {
        auto *action = new QAction(this);
        action->setShortcuts({keys});
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, work] { guard(work); });
        addAction(action);
        return action;
    };
    windowKey(QKeySequence(Qt::Key_F2), [this] { FormKeyDown(Qt::Key_F2); });
    windowKey(QKeySequence(Qt::Key_F3), [this] { FormKeyDown(Qt::Key_F3); });
    windowKey(QKeySequence(Qt::Key_F4), [this] { FormKeyDown(Qt::Key_F4); });
    windowKey(QKeySequence::Undo, [this] {
        if (TBUndo->isEnabled())
            UndoClick();
    });
    // Enter presses OK, as a dialog's default button (the keypad's Enter
    // moves on in the suite's edits).
    windowKey(QKeySequence(Qt::Key_Return), [this] {
        if (BtnOk->isEnabled() && Panel1->isEnabled())
            BtnOkClick();
    });

    // The lists are read once the window runs, so that it shows at once.
    m_loading = true;
    showLoading(true);
    m_shownClock.start();
    m_loadTimer->start();
}

TFOKonverter::~TFOKonverter()
{
    // The edits still change their text while the window's children go;
    // without the panel their feed to it ends here.
    delete PreviewPanel;
    PreviewPanel = nullptr;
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
    Panel1->setEnabled(false);
    TBSave->setEnabled(false);
    TBCancel->setEnabled(false);
    TBList->setEnabled(false);
    TBCandidates->setEnabled(false);
    if (m_candidates)
        m_candidates->close();
    TBUndo->setEnabled(false);
    if (tell)
        showMessage(MsgKind::Error, TDMObjektAlsTolvane::ConnectionLostMessage);
}

TQXLookupEdit *TFOKonverter::makeLookup(TQXDataSource *source, const QString &field, const QString &hint)
{
    auto *edit = new TQXLookupEdit(Panel1);
    applyLookupSettings(edit);
    edit->LookupField = field;
    edit->setToolTip(hint);
    edit->SetLookupSource(source);
    return edit;
}

QWidget *TFOKonverter::makeAddressPanel(TQXDataSource *source, const QString &caption)
{
    auto *panel = new QWidget(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    auto *title = label(caption, panel);
    auto *number = label(QString(), panel, true);
    number->setAlignment(Qt::AlignRight);
    grid->addWidget(title, 0, 0);
    grid->addWidget(number, 0, 1);
    const QStringList names{QStringLiteral("TITEL"), QStringLiteral("NAME1"), QStringLiteral("NAME2"),
                            QStringLiteral("NAME3"), QStringLiteral("ADRESSE")};
    QList<QLabel *> lines;
    for (int i = 0; i < names.size(); ++i) {
        auto *line = label(QString(), panel, true);
        line->setWordWrap(names[i] == QLatin1String("NAME3"));
        grid->addWidget(line, i + 1, 0, 1, 2);
        lines << line;
    }
    auto *place = label(QString(), panel, true);
    grid->addWidget(place, names.size() + 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    auto show = [source, lines, names, number, place] {
        TQXDataSet *dataSet = source->DataSet();
        const bool active = dataSet && dataSet->Active() && !dataSet->IsEmpty();
        auto text = [&](const QString &name) {
            TQXField *field = active ? dataSet->FindField(name) : nullptr;
            return field ? field->AsString() : QString();
        };
        for (int i = 0; i < lines.size(); ++i)
            lines[i]->setText(text(names[i]));
        number->setText(text(QStringLiteral("NUMMER")));
        place->setText((text(QStringLiteral("PLZ")) + u' ' + text(QStringLiteral("ORT"))).trimmed());
    };
    connect(source, &TQXDataSource::masterMoved, panel, show);
    connect(source->DataSet(), &TQXDataSet::stateChanged, panel, show);
    return panel;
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
    continueLoading();
}

void TFOKonverter::continueLoading()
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
    if (!LoadingText->isHidden() && isVisible())
        repaint();
    // The first piece is small, so that the window is usable soon. Both lists
    // are opened before either reads on, so that both show their first rows at
    // once. The later pieces read for a moment only, a few rows at a time: a
    // read that goes to a server far away waits a round trip, and the window
    // takes no keys meanwhile.
    const QList<TQXDataSet *> lists{m_module->TAQuellListe, m_module->TAZielListe};
    const bool opening = !lists[0]->Active() || !lists[1]->Active();
    const bool firstPiece = LoadingText->isHidden() || opening;
    QElapsedTimer pieceClock;
    pieceClock.start();
    bool done = true;
    try {
        for (TQXDataSet *list : lists) {
            if (!list->Active()) {
                list->SetLoadToMem(false);
                list->Open();
            }
        }
        for (TQXDataSet *list : lists) {
            if (firstPiece) {
                list->FetchNext(listPiece);
            } else {
                while (!list->AllFetched() && pieceClock.elapsed() < pieceMilliseconds)
                    list->FetchNext(pieceRows);
            }
            done = done && list->AllFetched();
        }
        m_module->TAWohnung->Open();
    } catch (...) {
        m_loading = false;
        showLoading(false);
        throw;
    }
    showLoading(!done);
    if (!done) {
        m_loadTimer->start();
        return;
    }
    m_loading = false;
    TQXDataSet *quelle = m_module->TAQuellListe;
    TQXDataSet *ziel = m_module->TAZielListe;
    quelle->SetLoadToMem(true);
    ziel->SetLoadToMem(true);
    const TLocateOptions exact = 0;
    if (m_place.source.isEmpty() || !quelle->Locate(QStringLiteral("NUMMER"), m_place.source, exact))
        quelle->SetRecNo(m_place.sourceRow);
    if (!m_place.target.isEmpty())
        ziel->Locate(QStringLiteral("NUMMER"), m_place.target, exact);
    SRMasterDataChange();
}

void TFOKonverter::showLoading(bool loading)
{
    if (!loading)
        m_loadTimer->stop();
    if (LoadingText->isHidden() != loading)
        return;
    LoadingText->setVisible(loading);
    if (loading && Panel1->isAncestorOf(focusWidget()))
        m_entryFocus = focusWidget();
    Panel1->setEnabled(!loading && !m_connectionLost);
    // The entry takes the keys again where it left off; at the start the
    // source number.
    if (!loading && Panel1->isEnabled()) {
        QWidget *focus = m_entryFocus && m_entryFocus->isEnabled() ? m_entryFocus.data() : nullptr;
        if (!focus && (!m_entryReady || !focusWidget() || !focusWidget()->isEnabled()))
            focus = EDVonObj;
        if (focus == EDVonObj)
            EDVonObj->EditControl()->selectAll(); // typing replaces the number
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        m_entryFocus = nullptr;
        m_entryReady = true;
    }
    TBCancel->setEnabled(!loading && !m_connectionLost);
    TBList->setEnabled(!loading && !m_connectionLost);
    if (loading)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFOKonverter::updateSaveState()
{
    TBSave->setEnabled(!m_connectionLost && m_module->HasPendingUpdates());
    TBUndo->setEnabled(!m_connectionLost && !m_module->PendingConversions().isEmpty());
    if (!m_connectionLost)
        PreviewPanel->refresh();
}

void TFOKonverter::SRMasterDataChange()
{
    const QString number = currentNumber(m_module->TAQuellListe);
    // Without a source (the list closed or empty) the proposal needs no
    // database.
    TSourceAddress address = splitSourceAddress({}, {}, {});
    if (!number.isEmpty())
        m_module->ReadSourceAddress(number, address.HausNr, address.Stiege, address.Geschoss, address.Tuer,
                                    address.LfdNr);
    EDHausNr->setText(address.HausNr);
    EDStiege->setText(address.Stiege);
    EDGeschoss->setText(address.Geschoss);
    EDTuer->setText(address.Tuer);
    EDLfdNr->setText(QString::number(address.LfdNr));
    TQXDataSet *quelle = m_module->TAQuellListe;
    DBText10->setText(quelle->Active() && !quelle->IsEmpty()
                          ? quelle->FieldByName(QStringLiteral("Hausnr"))->AsString()
                          : QString());
}

void TFOKonverter::BtnOkClick()
{
    if (EDTuer->text().isEmpty()) {
        showMessage(MsgKind::Error, QStringLiteral("Türnummer muß angegeben werden"));
        updateSaveState();
        return;
    }
    bool isNumber = false;
    const int lfdNr = EDLfdNr->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        showMessage(MsgKind::Error, ImpactPreviewPanel::lfdNrMessage(EDLfdNr->text()));
        return;
    }
    // What the fields show is what is converted: a field whose text is not
    // the object its list stands on (typed, found nowhere) refuses, as the
    // preview says.
    if (!EDVonObj->ShowsCurrentRecord() || !EDName->ShowsCurrentRecord()) {
        showMessage(MsgKind::Error, QStringLiteral("Quellobjekt nicht gefunden!"));
        return;
    }
    if (!EDZielObjekt->ShowsCurrentRecord() || !EDName2->ShowsCurrentRecord()) {
        showMessage(MsgKind::Error, QStringLiteral("Zielobjekt nicht gefunden!"));
        return;
    }
    const QString quelle = EDVonObj->Text();
    const QString ziel = EDZielObjekt->Text();
    TQXDataSet *quellListe = m_module->TAQuellListe;
    TQXDataSet *zielListe = m_module->TAZielListe;
    const int sourceRow = quellListe->Active() ? quellListe->RecNo() : 0;
    const TConversionOutcome outcome =
        m_module->ConvertToParty(quelle, ziel, EDStiege->text(), EDGeschoss->text(), EDTuer->text(), lfdNr);
    showOutcomeMessages(outcome);
    updateSaveState();
    if (!outcome.Done)
        return;
    // The next conversion starts at the source number (also once the lists
    // were read again).
    m_entryFocus = EDVonObj;
    const auto startAtSource = qScopeGuard([this] {
        if (Panel1->isEnabled()) {
            EDVonObj->setFocus(Qt::OtherFocusReason);
            EDVonObj->EditControl()->selectAll();
        }
    });
    // The lists as the database now is: the source gone from both lists (the
    // source list on the row after it), the target with its new party. Only
    // the source's row changed in them, so it is taken out instead of every
    // object being read again.
    const QString numberField = QStringLiteral("NUMMER");
    const QString alteNummer = m_module->TAQuelle->FieldByName(numberField)->AsString();
    const QString nummer = m_module->TAZiel->FieldByName(numberField)->AsString();
    if (!quellListe->Active() || !zielListe->Active() || !quellListe->CacheDelete(numberField, alteNummer)
        || !zielListe->CacheDelete(numberField, alteNummer) || !zielListe->Locate(numberField, nummer, 0)) {
        quellListe->Close();
        zielListe->Close();
        OpenLists(sourceRow, QString(), nummer);
        return;
    }
    m_module->TAWohnung->Close();
    m_module->TAWohnung->Open();
}

void TFOKonverter::SaveWork()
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

void TFOKonverter::UndoClick()
{
    const int sourceRow = m_module->TAQuellListe->Active() ? m_module->TAQuellListe->RecNo() : 0;
    const QString target = currentNumber(m_module->TAZielListe);
    const QList<TConversionRecord> &pending = m_module->PendingConversions();
    const QString restored = pending.isEmpty() ? QString() : pending.last().Quelle;
    const bool undone = m_module->UndoLastConversion();
    if (m_module->UndoLostConnection()) {
        connectionLost(false); // the undo has said so
        return;
    }
    updateSaveState();
    // Undone, or everything unsaved discarded: the lists as the database now
    // is, on the restored source. A lost connection leaves them as they are.
    if (undone || !m_module->Transaction->Active()) {
        m_module->TAQuellListe->Close();
        m_module->TAZielListe->Close();
        OpenLists(sourceRow, restored, target);
    }
}

void TFOKonverter::JournalClick()
{
    TFOJournal journal(m_journal, this, m_module);
    journal.exec();
    // A conversion taken back is pending work: the lists as the database now is.
    if (journal.RevertedAny()) {
        updateSaveState();
        const int sourceRow = m_module->TAQuellListe->Active() ? m_module->TAQuellListe->RecNo() : 0;
        const QString target = currentNumber(m_module->TAZielListe);
        m_module->TAQuellListe->Close();
        m_module->TAZielListe->Close();
        OpenLists(sourceRow,
                  m_module->PendingConversions().value(m_module->PendingConversions().size() - 1).Quelle,
                  target);
    }
}

void TFOKonverter::CandidatesClick()
{
    if (!m_candidates) {
        m_candidates = new TFOKandidaten(m_module, this);
        m_candidates->OnTakeOver = [this](const TCandidate &c) { guard([&] { TakeCandidate(c); }); };
    }
    m_candidates->show();
    m_candidates->raise();
    m_candidates->activateWindow();
}

void TFOKonverter::TakeCandidate(const TCandidate &candidate)
{
    if (!Panel1->isEnabled())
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
        EDStiege->setText(candidate.Stiege);
        EDGeschoss->setText(candidate.Geschoss);
        EDTuer->setText(candidate.Tuer);
    }
    activateWindow();
    EDTuer->setFocus();
}

void TFOKonverter::ListClick()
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
    const int sourceRow = m_module->TAQuellListe->Active() ? m_module->TAQuellListe->RecNo() : 0;
    const QString source = currentNumber(m_module->TAQuellListe);
    const QString target = currentNumber(m_module->TAZielListe);
    QList<ListRow> rows;
    // The window stays painted and says how far the list is; "Abbrechen"
    // takes back the rows of this list. The list is one step for
    // "Rückgängig", under one savepoint on the server.
    QProgressDialog progress(QStringLiteral("Die Liste wird umgewandelt …"), QStringLiteral("Abbrechen"), 0,
                             static_cast<int>(std::min<qsizetype>(rowCount, std::numeric_limits<int>::max())),
                             this);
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
            showMessage(MsgKind::Information,
                        QStringLiteral("Abgebrochen: die Umwandlungen dieser Liste wurden zurückgenommen."));
    } else {
        m_module->EndUndoStep();
    }
    // The lists as the database now is.
    m_module->TAQuellListe->Close();
    m_module->TAZielListe->Close();
    OpenLists(sourceRow, source, target);
    updateSaveState();
    return rows;
}

void TFOKonverter::DiscardWork()
{
    const QString source = currentNumber(m_module->TAQuellListe);
    const int sourceRow = m_module->TAQuellListe->Active() ? m_module->TAQuellListe->RecNo() : 0;
    const QString target = currentNumber(m_module->TAZielListe);
    if (m_module->Transaction->Active())
        m_module->Transaction->Rollback();
    TBSave->setEnabled(false);
    // The lists again, on the saved state.
    OpenLists(sourceRow, source, target);
    updateSaveState();
}

void TFOKonverter::SPHelpClick()
{
    if (FOHilfeKonverter)
        FOHilfeKonverter->exec();
}

void TFOKonverter::TBCloseClick() { close(); }

void TFOKonverter::SPTestClick()
{
    auto *dialog = new TFOAlsParteiAnlegen(this);
    dialog->SetModule(m_module);
    dialog->LoadSource(m_module->TAQuellListe);
    dialog->exec();
    updateSaveState();
}

void TFOKonverter::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_F2:
        SaveWork();
        break;
    case Qt::Key_F3:
    case Qt::Key_F4:
        if (!m_module->TAQuellListe->Active())
            break;
        if (key == Qt::Key_F3)
            m_module->TAQuellListe->Prior();
        else
            m_module->TAQuellListe->Next();
        // The source fields show the row the list moved to, also the one
        // the clerk was typing in.
        EDVonObj->FollowCurrentRecord();
        EDName->FollowCurrentRecord();
        break;
    default:
        break;
    }
}

bool TFOKonverter::FormCloseQuery()
{
    if (!TBSave->isEnabled())
        return true;
    switch (showMessage(MsgKind::Confirmation, QStringLiteral("Änderungen speichern ?"),
                        MsgButtons::YesNoCancel)) {
    case MsgResult::Yes:
        SaveWork();
        return true;
    case MsgResult::No:
        DiscardWork();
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
    if (DM && DM->Transaction->Active())
        DM->Transaction->Commit();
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
    guard([&] { mayClose = FormCloseQuery(); });
    // Without a connection there is nothing left to save.
    mayClose = mayClose || m_connectionLost;
    if (!mayClose) {
        e->ignore();
        return;
    }
    guard([this] { FormClose(); });
    TFOVater::closeEvent(e);
}
