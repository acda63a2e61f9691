/*
 * Builds and runs the dialog that turns one source object into a party of a target object.
 * SetModule links the two data sources to the conversion module's data sets, and LoadSource then
 * takes the source number from the caller's current row and fills the edits with a proposal. The
 * user picks the target through the lookup edits, the grid or F3 and F4, and the address lines
 * follow the target data set through signals of SRZiel. OK hands the source number and the edited
 * values to the module, shows the outcome and notifies the owner through OnConverted when the
 * conversion was done.
 */
#include "forms/FormAlsParteiAnlegen.h"

#include "controls/QXColors.h"
#include "controls/QXDataSetModel.h"
#include "controls/QXEditComponents.h"
#include "controls/QXFormStorage.h"
#include "controls/QXLookupComponents.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSource.h"
#include "db/QXField.h"
#include "forms/FormKonverter.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLabel *boldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

TFOAlsParteiAnlegen::TFOAlsParteiAnlegen(QWidget *parent)
    : TFOVater(QStringLiteral("FOAlsParteiAnlegen"), parent)
{
    setWindowTitle(QStringLiteral("Aktuelles Objekt in Partei umwandeln"));
    resize(454, 685);
    move(743, 197);
    setFormColor(this, tolvaneFormColor);
    EscapeCloses = true;

    // Both sources start without a data set; SetModule supplies it. They have to exist before the
    // grids further down, which are created on them.
    SRZiel = new TQXDataSource(this);
    SRZiel->setObjectName(QStringLiteral("SRZiel"));
    SRZiel->SetEnabled(false);
    SRWohnung = new TQXDataSource(this);
    SRWohnung->setObjectName(QStringLiteral("SRWohnung"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // Top panel: the source and the note.
    auto *top = new QWidget(this);
    top->setFixedHeight(80);
    auto *topLayout = new QGridLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    DBObjektNr = boldLabel(top);
    DBObjektNr->setObjectName(QStringLiteral("DBObjektNr"));
    DBName = boldLabel(top);
    DBName->setObjectName(QStringLiteral("DBName"));
    DBAdresse = boldLabel(top);
    DBAdresse->setObjectName(QStringLiteral("DBAdresse"));
    topLayout->addWidget(DBObjektNr, 0, 0);
    topLayout->addWidget(DBName, 1, 0);
    topLayout->addWidget(DBAdresse, 2, 0);
    Note = new QPlainTextEdit(top);
    Note->setReadOnly(true);
    Note->setFrameShape(QFrame::NoFrame);
    Note->setPlainText(
        QStringLiteral("Über diese Funktion wird das neben-\nstehende Objekt als Partei in dem \n"
                       "untenstehenden Objekt abgespeichert.\nDas ursprüngliche Objekt wird gelöscht.\n"
                       "Sämtliche Daten werden übernommen."));
    QPalette notePalette = Note->palette();
    notePalette.setColor(QPalette::Base, qxColor(clInfoBk));
    Note->setPalette(notePalette);
    Note->setLineWrapMode(QPlainTextEdit::NoWrap);
    Note->setFixedWidth(250);
    Note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The note spans four grid rows beside the three source labels in column 0. That column gets
    // the stretch, so a wider dialog gives its extra room to the labels while the note stays 250
    // pixels wide.
    topLayout->addWidget(Note, 0, 1, 4, 1);
    topLayout->setColumnStretch(0, 1);
    layout->addWidget(top);

    // Target panel.
    auto *target = new QWidget(this);
    target->setFixedHeight(201);
    auto *t = new QGridLayout(target);
    t->setContentsMargins(0, 0, 0, 0);
    t->setVerticalSpacing(2);
    t->addWidget(new QLabel(QStringLiteral("als Partei unter Objektnummer (Zielobjekt)"), target), 0, 0, 1,
                 5);
    EDZielObjekt = new TQXLookupEdit(target);
    EDZielObjekt->setObjectName(QStringLiteral("EDZielObjekt"));
    EDName2 = new TQXLookupEdit(target);
    EDName2->setObjectName(QStringLiteral("EDName2"));
    for (TQXLookupEdit *edit : {EDZielObjekt, EDName2})
        applyLookupSettings(edit);
    // Both edits search the same target list, one by number and the other by name. BtnOkClick
    // passes on the text of this one, so it decides the target.
    EDZielObjekt->LookupField = QStringLiteral("NUMMER");
    EDZielObjekt->setToolTip(QStringLiteral("Objekt, das die neue Partei erhalten soll"));
    EDName2->LookupField = QStringLiteral("NAME1");
    EDName2->setToolTip(QStringLiteral("Name des Zielobjekts"));
    t->addWidget(EDZielObjekt, 1, 0, 1, 2);
    t->addWidget(EDName2, 1, 2, 1, 4);
    DBHausNr = boldLabel(target);
    DBHausNr->setObjectName(QStringLiteral("DBHausNr"));
    DBHausNr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Creates a plain address edit with object name and hint. It captures the parent panel by
    // value and leaves the placing to the loop below, which handles these edits together with
    // EDLfdNr.
    auto edit = [target](const char *name, const QString &hint) {
        auto *e = new TQXEdit(target);
        e->setObjectName(QLatin1String(name));
        e->setToolTip(hint);
        return e;
    };
    EDHausNr = edit("EDHausNr", QStringLiteral("Hausnummer"));
    // The house number is display only: it is filled from the source address but is not among the
    // values handed to the conversion.
    EDHausNr->setReadOnly(true);
    EDHausNr->setEnabled(false);
    EDStiege = edit("EDStiege", QStringLiteral("Optionale Angabe der Stiege"));
    EDGeschoss = edit("EDGeschoss", QStringLiteral("Optionale Angabe des Geschoßes"));
    EDTuer =
        edit("EDTuer", QStringLiteral("Türnummer muß angegeben werden. (Kann auch fiktive Nummer sein)"));
    EDLfdNr = new TQXFloatEdit(target);
    EDLfdNr->setObjectName(QStringLiteral("EDLfdNr"));
    // No decimals, since BtnOkClick passes the value on as an int.
    EDLfdNr->SetScale(0);
    EDLfdNr->ShowSign = false;
    EDLfdNr->DisplayMode = dmNumber;
    const QStringList captions{QStringLiteral("Hnr"), QStringLiteral("Stiege"), QStringLiteral("Gesch."),
                               QStringLiteral("TürNr."), QStringLiteral("LfdNr.")};
    // Must run parallel to the captions above, because the loop pairs them by index. Column 0
    // belongs to DBHausNr, hence i + 1: EDHausNr (i = 0) lands in column 1 and EDLfdNr (i = 4) in
    // column 5, captions in row 2 and edits in row 3.
    const QList<QWidget *> edits{EDHausNr, EDStiege, EDGeschoss, EDTuer, EDLfdNr};
    t->addWidget(DBHausNr, 3, 0);
    for (int i = 0; i < edits.size(); ++i) {
        t->addWidget(new QLabel(captions[i], target), 2, i + 1);
        edits[i]->setFixedWidth(52);
        t->addWidget(edits[i], 3, i + 1);
    }
    auto *caption = new QLabel(QStringLiteral("Zielobjekt"), target);
    t->addWidget(caption, 4, 0);
    QList<QLabel *> lines;
    // The order matters twice: show pairs names[i] with lines[i], and the place row below takes
    // lines[6] and lines[7] as PLZ and ORT. A field inserted before them shifts these two indexes.
    const QStringList names{QStringLiteral("NUMMER"), QStringLiteral("TITEL"), QStringLiteral("NAME1"),
                            QStringLiteral("NAME2"),  QStringLiteral("NAME3"), QStringLiteral("ADRESSE"),
                            QStringLiteral("PLZ"),    QStringLiteral("ORT")};
    auto *address = new QVBoxLayout;
    address->setSpacing(0);
    for (const QString &name : names) {
        QLabel *line = boldLabel(target);
        line->setWordWrap(name == QLatin1String("NAME3"));
        // PLZ and ORT are left out of the vertical list because they share one row, which is added
        // after the loop.
        if (name != QLatin1String("PLZ") && name != QLatin1String("ORT"))
            address->addWidget(line);
        lines << line;
    }
    auto *place = new QHBoxLayout;
    place->setSpacing(6);
    place->addWidget(lines[6]);
    place->addWidget(lines[7], 1);
    address->addLayout(place);
    address->addStretch(1);
    t->addLayout(address, 5, 0, 1, 4);
    BtnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), target);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    // Enter in the dialog therefore triggers the conversion.
    BtnOk->setDefault(true);
    BtnOk->setToolTip(QStringLiteral("Konvertierung durchführen"));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("Abbrechen"), target);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("Konvertierung durchführen"));
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BitBtn1);
    t->addLayout(buttons, 5, 4, 1, 2);
    layout->addWidget(target);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    DBGrid1 = makeDataGrid(SRZiel, QStringLiteral("Liste der Zielobjekte"), splitter);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid2 = makeDataGrid(SRWohnung, QStringLiteral("Bereits vorhandene Parteien"), splitter);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    splitter->addWidget(DBGrid1);
    splitter->addWidget(DBGrid2);
    layout->addWidget(splitter, 1);

    // Refills the address lines from the current target row. The lambda outlives the constructor,
    // so it copies the two local lists instead of referring to them. Without an open, non-empty
    // data set, or for a field the data set does not have, the line is cleared, so no address of
    // an earlier target stays visible.
    auto show = [this, lines, names] {
        TQXDataSet *dataSet = SRZiel->DataSet();
        const bool active = dataSet && dataSet->Active() && !dataSet->IsEmpty();
        for (int i = 0; i < names.size(); ++i) {
            TQXField *field = active ? dataSet->FindField(names[i]) : nullptr;
            lines[i]->setText(field ? field->AsString() : QString());
        }
    };
    // Two triggers are needed: one for a move within the target list, one for a change of the link
    // itself, such as SetModule attaching another data set.
    connect(SRZiel, &TQXDataSource::masterMoved, this, show);
    connect(SRZiel, &TQXDataSource::linkChanged, this, show);

    FormStorage->Active = true;
    connect(BtnOk, &QPushButton::clicked, this, [this] { qxGuard([this] { BtnOkClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // F3 and F4 reach the dialog from every control in it.
    for (const Qt::Key key : {Qt::Key_F3, Qt::Key_F4}) {
        // Each key gets its own action, which captures the key by value because the loop variable
        // is gone when the shortcut fires. The context includes child widgets, so the key also
        // works while an edit or a grid has the focus.
        auto *action = new QAction(this);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this,
                [this, key] { qxGuard([this, key] { FormKeyDown(key); }); });
        addAction(action);
    }
}

// Call this before LoadSource, which needs the module for the address proposal. Passing null
// detaches both sources and turns the conversion off. The module is held in a QPointer, so the
// dialog does not own it and the pointer becomes null when the module is destroyed.
void TFOAlsParteiAnlegen::SetModule(TDMObjektAlsTolvane *module)
{
    m_module = module;
    SRZiel->SetDataSet(module ? module->TAZielListe : nullptr);
    SRWohnung->SetDataSet(module ? module->TAWohnung : nullptr);
    EDZielObjekt->SetLookupSource(SRZiel);
    EDName2->SetLookupSource(SRZiel);
}

void TFOAlsParteiAnlegen::LoadSource(TQXDataSet *dataSet)
{
    // OBJEKT wins over NUMMER, so a row that has both fields supplies its OBJEKT value as the
    // source number. The data set is used without a test and must not be null.
    if (TQXField *field = dataSet->FindField(QStringLiteral("OBJEKT")))
        m_quelle = field->AsString();
    else if (TQXField *number = dataSet->FindField(QStringLiteral("NUMMER")))
        m_quelle = number->AsString();
    SRZiel->SetActive(true);
    // A field missing from the row gives an empty text, which lets the dialog accept data sets
    // with different columns.
    auto text = [dataSet](const char *name) {
        TQXField *field = dataSet->FindField(QLatin1String(name));
        return field ? field->AsString() : QString();
    };
    DBObjektNr->setText(m_quelle);
    DBName->setText(text("TITELNAME"));
    DBAdresse->setText(text("ADRESSE"));
    // Number and suffix are joined without a space: HNR "12" and HNRTXT "a" show as "12a".
    DBHausNr->setText(text("HNR") + text("HNRTXT"));
    if (!m_module)
        return;
    QString hausNr, stiege, geschoss, tuer;
    int lfdNr = 0;
    // Fills the five variables through references. The result is a proposal: stairs, floor, door
    // and running number can still be edited, and BtnOkClick reads them back from the edits
    // instead of from the source.
    m_module->ReadSourceAddress(m_quelle, hausNr, stiege, geschoss, tuer, lfdNr);
    EDHausNr->setText(hausNr);
    EDStiege->setText(stiege);
    EDGeschoss->setText(geschoss);
    EDTuer->setText(tuer);
    EDLfdNr->SetValue(lfdNr);
}

void TFOAlsParteiAnlegen::BtnOkClick()
{
    // The door number is the one entry tested here. The test comes before the call, so an empty
    // one leaves the data untouched and the dialog open for correction.
    if (EDTuer->text().isEmpty()) {
        showMessage(MsgKind::Error, QStringLiteral("Türnummer muss angegeben werden!"));
        return;
    }
    if (!m_module)
        return;
    // The target is taken from the text of the number edit, not from the current row of SRZiel.
    // Value is cut to an int.
    const TConversionOutcome outcome =
        m_module->ConvertToParty(m_quelle, EDZielObjekt->Text(), EDStiege->text(), EDGeschoss->text(),
                                 EDTuer->text(), static_cast<int>(EDLfdNr->Value()));
    showOutcomeMessages(outcome);
    // The messages have been shown by now, and an outcome that is not Done ends here without
    // calling the listener. OnConverted may be unset, so it is tested first.
    if (outcome.Done && OnConverted)
        OnConverted(this);
}

void TFOAlsParteiAnlegen::BitBtn1Click() { close(); }

void TFOAlsParteiAnlegen::FormKeyDown(int key)
{
    TQXDataSet *ziel = SRZiel->DataSet();
    // Without a module there is no data set, and a closed one cannot be moved, so the keys then do
    // nothing. After a move the address lines update through masterMoved.
    if (!ziel || !ziel->Active())
        return;
    if (key == Qt::Key_F3)
        ziel->Prior();
    else if (key == Qt::Key_F4)
        ziel->Next();
}
