/*
 * Builds the widgets of the converter window and joins them to the conversion module, while what
 * the commands do is connected elsewhere by whoever uses the finished members. Three data sources
 * stand between the module's datasets and the controls: lookup edits, address panel and grid of
 * one side share one source, so a move in one of them shows in the others. The order of
 * construction matters: data sources and actions come first because edits, grids and buttons take
 * them as arguments, and the tab order comes last because it needs the finished widgets. Objects
 * are parented to the window or to something inside it, so Qt deletes them with it.
 */
#include "forms/FormKonverterUi.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSource.h"
#include "db/QXField.h"
#include "forms/FormKonverter.h"
#include "forms/ImpactPreviewPanel.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *label(const QString &text, QWidget *parent, bool bold = false)
{
    auto *result = new QLabel(text, parent);
    if (bold) {
        // A changed copy of the label's own font is set back, so family and size stay as the label
        // had them and only the weight differs.
        QFont f = result->font();
        f.setBold(true);
        result->setFont(f);
    }
    return result;
}

// Gives what the five small entry fields have in common; widths, length limits and the number
// range are added by setupUi, since they differ in part from field to field.
TQXEdit *smallEdit(const char *name, const QString &hint, QWidget *parent)
{
    auto *edit = new TQXEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(hint);
    return edit;
}

// A command of the window; its keys reach the window from every control in it.
QAction *command(QWidget *window, const char *name, const QString &text, const QString &hint,
                 QStyle::StandardPixmap icon, const QKeySequence &keys = {})
{
    auto *action = new QAction(window->style()->standardIcon(icon), text, window);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    // A command without keys keeps its default context and is reached through a button or by
    // triggering the action.
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // The shortcut context counts from the widgets an action is added to. Commands without a tool
    // button, such as ActPrior and ActNext, have this as their one link to the window; without it
    // their keys would do nothing.
    window->addAction(action);
    return action;
}

QToolButton *toolButton(const char *name, QAction *action, QToolBar *bar)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    // From here on the button follows the action's text, icon, hint and enabled state, so
    // disabling ActSave greys TBSave without touching the button.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The tool bar is for the mouse and its keys; Tab stays in the entry.
    button->setFocusPolicy(Qt::NoFocus);
    // The bar wraps the button in a new action of its own, separate from `action`. Hiding that
    // wrapper takes the button off the bar and leaves the command as it is.
    bar->addWidget(button);
    return button;
}

TQXLookupEdit *lookup(const char *name, TQXDataSource *source, const QString &field, const QString &hint,
                      QWidget *parent)
{
    auto *edit = new TQXLookupEdit(parent);
    edit->setObjectName(QLatin1String(name));
    applyLookupSettings(edit);
    // Settings and search field are in place before the source is attached, so the edit never has
    // a source without knowing which column to look in.
    edit->LookupField = field;
    edit->setToolTip(hint);
    edit->SetLookupSource(source);
    return edit;
}

// The address of the current row of `source` under a caption, with its number.
QWidget *addressPanel(TQXDataSource *source, const QString &caption, QWidget *parent)
{
    auto *panel = new QWidget(parent);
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
    // Row 0 holds caption and number, so line i goes to row i + 1: the five names fill rows 1 to 5
    // and the place line below gets row 6.
    for (int i = 0; i < names.size(); ++i) {
        auto *line = label(QString(), panel, true);
        line->setWordWrap(names[i] == QLatin1String("NAME3"));
        grid->addWidget(line, i + 1, 0, 1, 2);
        lines << line;
    }
    auto *place = label(QString(), panel, true);
    grid->addWidget(place, names.size() + 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // Captures copies of the pointers and lists, because it runs long after this function has
    // returned. The dataset is asked for anew on each run and may be null.
    auto show = [source, lines, names, number, place] {
        TQXDataSet *dataSet = source->DataSet();
        // With no dataset, a closed one or no rows, each text comes out empty, which also wipes
        // the address of the row shown before.
        const bool active = dataSet && dataSet->Active() && !dataSet->IsEmpty();
        auto text = [&](const QString &name) {
            // A column the dataset does not have leaves its line blank instead of failing.
            TQXField *field = active ? dataSet->FindField(name) : nullptr;
            return field ? field->AsString() : QString();
        };
        for (int i = 0; i < lines.size(); ++i)
            lines[i]->setText(text(names[i]));
        number->setText(text(QStringLiteral("NUMMER")));
        // Trimming removes the joining blank when a part is missing: "1010" and "Wien" give "1010
        // Wien", an empty PLZ gives "Wien", and two empty parts give an empty line.
        place->setText((text(QStringLiteral("PLZ")) + u' ' + text(QStringLiteral("ORT"))).trimmed());
    };
    // The panel is the context object of both connections, so they end with it and `show` cannot
    // run on deleted labels. Nothing is filled in here; the lines stay blank until the first
    // signal.
    QObject::connect(source, &TQXDataSource::masterMoved, panel, show);
    // This binds to the dataset the source holds now, so the dataset must be set before the panel
    // is built, as dataSource() does.
    QObject::connect(source->DataSet(), &TQXDataSet::stateChanged, panel, show);
    return panel;
}

TQXDataSource *dataSource(const char *name, TQXDataSet *dataSet, QObject *owner)
{
    auto *source = new TQXDataSource(owner);
    source->setObjectName(QLatin1String(name));
    source->SetDataSet(dataSet);
    return source;
}

} // namespace

// Call it once, on a window that has no layout yet, with a module whose datasets and Preview
// already exist: their pointers are handed on to sources and panels here.
void TFOKonverterUi::setupUi(QWidget *window, TDMObjektAlsTolvane *module)
{
    window->setWindowTitle(QStringLiteral("Objekte --> Parteien"));
    // Makes it a top-level window even when it was given a parent. Changing the flags hides a
    // visible widget, so this belongs before the window is shown.
    window->setWindowFlags(Qt::Window);
    window->resize(650, 696);
    window->move(471, 378);
    window->setMinimumSize(650, 550);
    setFormColor(window, tolvaneFormColor);

    SRMaster = dataSource("SRMaster", module->TAQuellListe, window);
    SRZiel = dataSource("SRZiel", module->TAZielListe, window);
    SRWohnung = dataSource("SRWohnung", module->TAWohnung, window);

    // This command has no tool button; BtnOk in the entry panel triggers it, so the Return key and
    // a click end in the same action.
    ActConvert =
        command(window, "ActConvert", QStringLiteral("OK"), QStringLiteral("Konvertierung durchführen"),
                QStyle::SP_DialogOkButton, QKeySequence(Qt::Key_Return));
    ActSave = command(window, "ActSave", QStringLiteral("Speichern"), QStringLiteral("Speichern"),
                      QStyle::SP_DialogSaveButton, QKeySequence(Qt::Key_F2));
    // A new window has no unsaved conversions, so saving and undoing start disabled. Discarding
    // stays enabled because it also reads the data again.
    ActSave->setEnabled(false);
    ActDiscard =
        command(window, "ActDiscard", QStringLiteral("Verwerfen"),
                QStringLiteral("Änderungen verwerfen und Daten neu laden"), QStyle::SP_DialogDiscardButton);
    ActUndo = command(window, "ActUndo", QStringLiteral("Rückgängig"),
                      QStringLiteral("Letzte ungespeicherte Umwandlung rückgängig machen (Strg+Z)"),
                      QStyle::SP_ArrowBack, QKeySequence(QKeySequence::Undo));
    ActUndo->setEnabled(false);
    ActJournal =
        command(window, "ActJournal", QStringLiteral("Journal"),
                QStringLiteral("Gespeicherte Umwandlungen anzeigen"), QStyle::SP_FileDialogDetailedView);
    ActList = command(window, "ActList", QStringLiteral("Liste"),
                      QStringLiteral("Eine Liste von Objekten umwandeln"), QStyle::SP_FileDialogListView);
    ActCandidates =
        command(window, "ActCandidates", QStringLiteral("Kandidaten"),
                QStringLiteral("Kandidaten: Objekte, die Parteien eines anderen Objekts sein sollten"),
                QStyle::SP_FileDialogContentsView);
    ActHelp = command(window, "ActHelp", QStringLiteral("Hilfe"), QStringLiteral("Hilfe"),
                      QStyle::SP_MessageBoxQuestion);
    ActClose = command(window, "ActClose", QStringLiteral("Schließen"), QStringLiteral("Fenster schließen"),
                       QStyle::SP_DialogCancelButton);
    ActTest =
        command(window, "ActTest", QStringLiteral("Extern"), QStringLiteral("Extern"), QStyle::SP_ArrowRight);
    ActPrior = command(window, "ActPrior", QStringLiteral("Voriges Quellobjekt"), QString(),
                       QStyle::SP_ArrowUp, QKeySequence(Qt::Key_F3));
    ActNext = command(window, "ActNext", QStringLiteral("Nächstes Quellobjekt"), QString(),
                      QStyle::SP_ArrowDown, QKeySequence(Qt::Key_F4));

    // Stacks tool bar, entry panel, preview, lists and loading line. Only the lists are added with
    // a stretch factor, so extra height goes to them.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(window);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(29);
    TBSave = toolButton("TBSave", ActSave, ToolBar1);
    TBCancel = toolButton("TBCancel", ActDiscard, ToolBar1);
    TBUndo = toolButton("TBUndo", ActUndo, ToolBar1);
    TBJournal = toolButton("TBJournal", ActJournal, ToolBar1);
    TBList = toolButton("TBList", ActList, ToolBar1);
    TBCandidates = toolButton("TBCandidates", ActCandidates, ToolBar1);
    // Its picture only, and small pictures (the bar is 29 pixels high): the
    // tool bar fits the window's width.
    TBCandidates->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->addSeparator();
    SPHelp = toolButton("SPHelp", ActHelp, ToolBar1);
    TBClose = toolButton("TBClose", ActClose, ToolBar1);
    auto *gap = new QWidget(ToolBar1);
    gap->setFixedWidth(39);
    // The returned action is kept because a widget on a tool bar is shown and hidden through its
    // action, not through the widget itself.
    QAction *gapAction = ToolBar1->addWidget(gap);
    SPTest = toolButton("SPTest", ActTest, ToolBar1);
    // The button stays, its action is hidden from the tool bar, and so is the
    // gap before it (it would only push the tool bar into its overflow menu).
    ToolBar1->actions().last()->setVisible(false);
    gapAction->setVisible(false);
    layout->addWidget(ToolBar1);

    // Entry panel.
    Panel1 = new QWidget(window);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(92);
    auto *entry = new QGridLayout(Panel1);
    entry->setContentsMargins(6, 3, 6, 3);
    entry->setHorizontalSpacing(6);
    entry->setVerticalSpacing(2);
    entry->addWidget(label(QStringLiteral("Von Objektnummer (Quellobjekt)"), Panel1), 0, 0, 1, 2);
    entry->addWidget(label(QStringLiteral("als Partei unter Objektnummer (Zielobjekt)"), Panel1), 0, 2, 1, 2);
    // The number edit and the name edit of a side look into the same source by different columns,
    // so both stand on the same object whichever of them is used.
    EDVonObj = lookup(
        "EDVonObj", SRMaster, QStringLiteral("NUMMER"),
        QStringLiteral("Hier die Objektnummer eingeben, die als Partei gespeichert werden soll."), Panel1);
    EDName =
        lookup("EDName", SRMaster, QStringLiteral("NAME1"),
               QStringLiteral("Hier den Namen eingeben, die als Partei gespeichert werden soll."), Panel1);
    EDZielObjekt = lookup("EDZielObjekt", SRZiel, QStringLiteral("NUMMER"),
                          QStringLiteral("Objekt, das die neue Partei erhalten soll"), Panel1);
    EDName2 =
        lookup("EDName2", SRZiel, QStringLiteral("NAME1"), QStringLiteral("Name des Zielobjekts"), Panel1);
    entry->addWidget(EDVonObj, 1, 0);
    entry->addWidget(EDName, 1, 1);
    entry->addWidget(EDZielObjekt, 1, 2);
    entry->addWidget(EDName2, 1, 3);
    // The two name columns share the extra width; the number columns beside them do not stretch.
    entry->setColumnStretch(1, 1);
    entry->setColumnStretch(3, 1);

    auto *small = new QGridLayout;
    small->setHorizontalSpacing(4);
    small->setVerticalSpacing(0);
    EDHausNr = smallEdit("EDHausNr", QStringLiteral("Hausnummer"), Panel1);
    // For display. Being disabled also makes Tab pass over it, although it has a place in the tab
    // order below.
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
    // The validator refuses 40000 while it is typed, but lets an empty text or a lone minus stand
    // as unfinished input, so the field's text need not be a number.
    EDLfdNr->setValidator(new QIntValidator(-32768, 32767, EDLfdNr));
    const QList<QPair<QString, TQXEdit *>> fields{{QStringLiteral("Hnr"), EDHausNr},
                                                  {QStringLiteral("Stiege"), EDStiege},
                                                  {QStringLiteral("Gesch."), EDGeschoss},
                                                  {QStringLiteral("TürNr."), EDTuer},
                                                  {QStringLiteral("LfdNr."), EDLfdNr}};
    // Column i gets the caption in row 0 and its edit in row 1; for i = 3 that is "TürNr." above
    // EDTuer. The order of the list is therefore the order on the screen.
    for (int i = 0; i < fields.size(); ++i) {
        small->addWidget(label(fields[i].first, Panel1), 0, i);
        fields[i].second->setFixedWidth(52);
        small->addWidget(fields[i].second, 1, i);
    }
    DBText10 = label(QString(), Panel1, true);
    DBText10->setObjectName(QStringLiteral("DBText10"));
    DBText10->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label starts empty; the reserved width keeps the small fields beside it from shifting
    // when a text of up to 70 pixels appears.
    DBText10->setMinimumWidth(70);
    // Icon, text and hint are copied once, as a push button does not follow an action: later
    // changes to ActConvert, its enabled state included, do not show here. A click while the
    // action is disabled does nothing.
    BtnOk = new QPushButton(ActConvert->icon(), ActConvert->text(), Panel1);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setToolTip(ActConvert->toolTip());
    // Enter presses it (the window's OK command); a click leaves the focus
    // where it is, so the entry is converted as it stands on the screen.
    BtnOk->setDefault(true);
    BtnOk->setFocusPolicy(Qt::TabFocus);
    QObject::connect(BtnOk, &QPushButton::clicked, ActConvert, &QAction::trigger);
    auto *row = new QHBoxLayout;
    row->addWidget(DBText10, 0, Qt::AlignBottom);
    row->addLayout(small);
    row->addStretch(1);
    row->addWidget(BtnOk, 0, Qt::AlignBottom);
    entry->addLayout(row, 2, 0, 1, 4);
    layout->addWidget(Panel1);
    // What the entry would do.
    PreviewPanel = new ImpactPreviewPanel(module->Preview, window);
    layout->addWidget(PreviewPanel);

    // Main area.
    Splitter1 = new QSplitter(Qt::Horizontal, window);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // A splitter takes in a child created with it as parent, without addWidget, in order of
    // creation. Panel3 must therefore be made before Panel4 to be the left side, index 0.
    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *left = new QVBoxLayout(Panel3);
    left->setContentsMargins(0, 0, 0, 0);
    // Created under the window, but a layout hands its widgets to the widget it is installed on,
    // so the address panel and the grid become children of Panel3.
    left->addWidget(addressPanel(SRMaster, QStringLiteral("Quellobjekt"), window));
    DBGrid1 = makeDataGrid(SRMaster, QStringLiteral("Liste der Objekte"), window);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    left->addWidget(DBGrid1, 1);
    Panel4 = new QWidget(Splitter1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *right = new QVBoxLayout(Panel4);
    right->setContentsMargins(0, 0, 0, 0);
    QWidget *panel5 = addressPanel(SRZiel, QStringLiteral("Zielobjekt"), window);
    panel5->setObjectName(QStringLiteral("Panel5"));
    right->addWidget(panel5);
    Splitter2 = new QSplitter(Qt::Vertical, Panel4);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    DBGrid2 = makeDataGrid(SRZiel, QStringLiteral("Liste der Zielobjekte"), window);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid3 = makeDataGrid(SRWohnung, QStringLiteral("Bereits vorhandene Parteien"), window);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    // These grids were created under the window, so they have to be added by hand; the first one
    // added is the upper one.
    Splitter2->addWidget(DBGrid2);
    Splitter2->addWidget(DBGrid3);
    // When the height grows, the target list takes it and the list of parties keeps its size.
    Splitter2->setStretchFactor(0, 1);
    right->addWidget(Splitter2, 1);
    Splitter1->setStretchFactor(1, 1);
    // The starting widths add up to the window's 650 pixels. Qt fits them to the room there is, so
    // they act as a ratio; the 300 and 150 below likewise give the target list two thirds.
    Splitter1->setSizes({270, 380});
    Splitter2->setSizes({300, 150});
    layout->addWidget(Splitter1, 1);

    // A status line under the lists while they are read.
    LoadingText = new QLabel(QStringLiteral("Die Listen werden geladen …"), window);
    LoadingText->setObjectName(QStringLiteral("LoadingText"));
    LoadingText->setContentsMargins(6, 3, 6, 3);
    // Hidden, it takes no room in the layout, so the lists have its height until loading is shown.
    LoadingText->hide();
    layout->addWidget(LoadingText);

    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back. The fields for typing an entry come first and lead to BtnOk; the name edits
    // and the running number follow after it. The widgets must already be in the same window,
    // which is why this stands at the end.
    QWidget::setTabOrder(EDVonObj, EDZielObjekt);
    QWidget::setTabOrder(EDZielObjekt, EDStiege);
    QWidget::setTabOrder(EDStiege, EDGeschoss);
    QWidget::setTabOrder(EDGeschoss, EDTuer);
    QWidget::setTabOrder(EDTuer, BtnOk);
    QWidget::setTabOrder(BtnOk, EDName);
    QWidget::setTabOrder(EDName, EDName2);
    QWidget::setTabOrder(EDName2, EDLfdNr);
    QWidget::setTabOrder(EDLfdNr, EDHausNr);
    QWidget::setTabOrder(EDHausNr, DBGrid1);
    QWidget::setTabOrder(DBGrid1, DBGrid2);
    QWidget::setTabOrder(DBGrid2, DBGrid3);
}
