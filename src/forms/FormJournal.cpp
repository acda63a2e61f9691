/*
 * Lists the conversion journal and, when given a conversion module, lets the user take back a
 * conversion. LoadEntries merges entries not yet written with the newest ones of the file and
 * marks those already taken back or about to be. Selecting a row runs CheckSelected, which
 * explains whether the conversion can be reverted and sets the button accordingly. RevertSelected
 * repeats the loading and checking, lets the module do the work and rebuilds the list. Both
 * identify the conversion by reading the selected row's cells, so the cell texts are also the data
 * they work on.
 */
#include "forms/FormJournal.h"

#include "controls/QXCustomBox.h"
#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "forms/FormKonverter.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"
#include "textfiles/UnitQXStreams.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <deque>

TFOJournal::TFOJournal(const ConversionJournal &journal, QWidget *parent, TDMObjektAlsTolvane *module)
    : TFOVater(QStringLiteral("FOJournal"), parent)
    , m_journal(journal)
    , m_module(module)
{
    setWindowTitle(QStringLiteral("Umwandlungsjournal"));
    resize(900, 420);
    setFormColor(this, tolvaneFormColor);

    auto *layout = new QVBoxLayout(this);
    LblFile = new QLabel(this);
    LblFile->setObjectName(QStringLiteral("LblFile"));
    LblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LblFile);
    LblUnwritten = new QLabel(this);
    LblUnwritten->setObjectName(QStringLiteral("LblUnwritten"));
    LblUnwritten->setWordWrap(true);
    QPalette warning = LblUnwritten->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    LblUnwritten->setPalette(warning);
    layout->addWidget(LblUnwritten);

    GridJournal = new QTableWidget(this);
    GridJournal->setObjectName(QStringLiteral("GridJournal"));
    setupRowList(GridJournal);
    layout->addWidget(GridJournal, 1);

    PanelRevert = new QFrame(this);
    PanelRevert->setObjectName(QStringLiteral("PanelRevert"));
    PanelRevert->setFrameShape(QFrame::StyledPanel);
    auto *panelLayout = new QVBoxLayout(PanelRevert);
    panelLayout->setContentsMargins(6, 2, 6, 2);
    LblRevert = new QLabel(PanelRevert);
    LblRevert->setObjectName(QStringLiteral("LblRevert"));
    LblRevert->setTextFormat(Qt::RichText);
    LblRevert->setWordWrap(true);
    LblRevert->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblRevert->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reserves five text lines, for example 70 pixels at a line spacing of 14, so short and long
    // explanations do not keep resizing the grid above.
    LblRevert->setMinimumHeight(5 * fontMetrics().lineSpacing());
    panelLayout->addWidget(LblRevert);
    layout->addWidget(PanelRevert);
    // Without a module the window is a plain viewer: panel and revert button stay hidden, and the
    // selection handler below does nothing.
    PanelRevert->setVisible(m_module != nullptr);

    auto *buttons = new QHBoxLayout;
    BtnRevert = new QPushButton(QStringLiteral("Zurücknehmen"), this);
    BtnRevert->setObjectName(QStringLiteral("BtnRevert"));
    BtnRevert->setVisible(m_module != nullptr);
    // Stays off until CheckSelected has found a row whose conversion can be reverted.
    BtnRevert->setEnabled(false);
    buttons->addWidget(BtnRevert);
    BtnCopy = new QPushButton(QStringLiteral("Nicht geschriebene Einträge kopieren"), this);
    BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setDefault(true);
    buttons->addWidget(BtnCopy);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);

    connect(BtnCopy, &QPushButton::clicked, this, [this] { qxGuard([this] { CopyUnwritten(); }); });
    connect(BtnRevert, &QPushButton::clicked, this, [this] { qxGuard([this] { RevertSelected(); }); });
    // The module test is required, since CheckSelected uses m_module without testing it.
    connect(GridJournal, &QTableWidget::currentCellChanged, this, [this] {
        if (m_module)
            qxGuard([this] { CheckSelected(); });
    });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
    EscapeCloses = true;
    // Comes last because it fills the labels, the grid and the copy button created above.
    LoadEntries();
}

// Rebuilds labels and grid from the journal. It runs once from the constructor and again after a
// revert attempt, so it has to reset everything it shows.
void TFOJournal::LoadEntries()
{
    const QStringList header = ConversionJournal::header();
    // The newest entries of the file, newest first.
    std::deque<QStringList> newest;
    qint64 entries = 0;
    QString problem;
    m_journal.completeHeader();
    if (QFile::exists(m_journal.fileName())) {
        try {
            TQXCSVFileStream stream;
            stream.SetSeparator(u';');
            stream.StreamFromFile(m_journal.fileName());
            // The file is read from oldest to newest. Pushing at the front and dropping at the
            // back reverses the order and keeps at most ShownEntries rows: with a limit of 3 and
            // entries 1 to 5, the deque ends as 5, 4, 3. The counter still reaches 5 for the
            // caption.
            for (stream.First(); !stream.Eof(); stream.Next(), ++entries) {
                newest.push_front(stream.Values());
                if (newest.size() > std::size_t(ShownEntries))
                    newest.pop_back();
            }
        } catch (const std::exception &e) {
            // A read error does not end the method: rows read up to then are still listed, and the
            // error text takes the place of the file name.
            problem = QString::fromUtf8(e.what());
        }
    }
    const QList<TConversionRecord> &unwritten = m_journal.unwritten();
    QList<QStringList> rows;
    // Unwritten entries go in front, also newest first. The colouring below depends on this: with
    // 2 unwritten entries, rows 0 and 1 are the red ones.
    for (auto record = unwritten.crbegin(); record != unwritten.crend(); ++record)
        rows << ConversionJournal::fields(*record);
    rows.reserve(rows.size() + qsizetype(newest.size()));
    for (QStringList &row : newest)
        rows << std::move(row);

    QString fileText = QStringLiteral("Datei: %1").arg(m_journal.fileName());
    // The addition appears only when older entries were left out, and names both the shown and the
    // total number.
    if (entries > ShownEntries)
        fileText += QStringLiteral(" (die neuesten %1 von %2 Einträgen)").arg(ShownEntries).arg(entries);
    LblFile->setText(problem.isEmpty() ? fileText : problem);
    const QString written =
        QStringLiteral(" noch nicht in die Datei geschrieben werden (oben, rot markiert): ");
    LblUnwritten->setText(unwritten.size() == 1
                              ? QStringLiteral("Eine gespeicherte Umwandlung konnte") + written
                                    + m_journal.error()
                              : QStringLiteral("%1 gespeicherte Umwandlungen konnten").arg(unwritten.size())
                                    + written + m_journal.error());
    LblUnwritten->setVisible(!unwritten.isEmpty());
    BtnCopy->setVisible(!unwritten.isEmpty());

    // Conversions taken back (saved, or pending in the converter window).
    QSet<std::pair<QString, int>> reverted;
    for (const QStringList &row : std::as_const(rows))
        if (const TJournalEntry entry = TJournalEntry::fromFields(row); entry.Valid && entry.IsRevert)
            reverted.insert({entry.Database, entry.PartyID});
    // Party numbers suffice here, because the module's pending conversions belong to the connected
    // database; isPending compares the database name separately.
    QSet<int> pending;
    if (m_module)
        for (const TConversionRecord &record : m_module->PendingConversions())
            if (record.Revert)
                pending.insert(record.PartyID);
    const QString connected = ConnectionModule ? ConnectionModule->DB->DBName() : QString();

    GridJournal->clear();
    GridJournal->setColumnCount(int(header.size()));
    GridJournal->setHorizontalHeaderLabels(header);
    GridJournal->setRowCount(int(rows.size()));
    // The marks are added to the text of this column, so selectedParty has to strip them before it
    // parses the row.
    const int kindColumn = int(header.indexOf(QStringLiteral("Art")));
    for (int r = 0; r < rows.size(); ++r) {
        const TJournalEntry entry = TJournalEntry::fromFields(rows[r]);
        const bool isReverted =
            entry.Valid && !entry.IsRevert && reverted.contains({entry.Database, entry.PartyID});
        const bool isPending =
            entry.Valid && !entry.IsRevert && entry.Database == connected && pending.contains(entry.PartyID);
        for (int c = 0; c < header.size(); ++c) {
            // value(c) gives an empty text for a row with fewer fields than the header.
            QString text = rows[r].value(c);
            if (c == kindColumn && isReverted)
                text += QStringLiteral(" (zurückgenommen)");
            else if (c == kindColumn && isPending)
                text += QStringLiteral(" (wird zurückgenommen, nicht gespeichert)");
            auto *item = new QTableWidgetItem(text);
            // Red is tested first, so an unwritten entry that is also taken back stays red and is
            // recognised by its mark alone.
            if (r < unwritten.size())
                item->setForeground(Qt::darkRed);
            else if (isReverted || isPending)
                item->setForeground(Qt::gray);
            GridJournal->setItem(r, c, item);
        }
    }
    GridJournal->resizeColumnsToContents();
}

void TFOJournal::CopyUnwritten()
{
    // Uses the journal's own line format instead of the grid texts, so the window's marks do not
    // reach the clipboard.
    QApplication::clipboard()->setText(ConversionJournal::lines(m_journal.unwritten()));
}

// Returns the party of the selected conversion, or 0 when no row is selected, the row cannot be
// parsed or it is itself a revert. The database name is handed back through the parameter, which
// stays unchanged when no row is selected.
int TFOJournal::selectedParty(QString &database) const
{
    const int row = GridJournal->currentRow();
    if (row < 0)
        return 0;
    QStringList fields;
    // A missing item adds an empty text, so the later fields keep their column positions.
    for (int c = 0; c < GridJournal->columnCount(); ++c)
        fields << (GridJournal->item(row, c) ? GridJournal->item(row, c)->text() : QString());
    // The kind column may carry the window's mark.
    fields[22] = fields.value(22).section(u' ', 0, 0);
    // By now the kind is cut at its first space, which turns "X (zurückgenommen)" back into "X". A
    // kind containing a space would lose its tail here.
    const TJournalEntry entry = TJournalEntry::fromFields(fields);
    database = entry.Database;
    return entry.Valid && !entry.IsRevert ? entry.PartyID : 0;
}

void TFOJournal::CheckSelected()
{
    // Switched off first, so each early return below leaves the button disabled; the last line
    // alone can enable it.
    BtnRevert->setEnabled(false);
    QString database;
    const int party = selectedParty(database);
    const auto show = [this](const QString &html) { LblRevert->setText(html); };
    // Shows a reason in red. The text is escaped before line breaks become <br>, since the other
    // order would escape those tags too. The escaping matters because the label renders rich text
    // and the reasons contain database names.
    const auto refused = [&](const QString &text) {
        show(QStringLiteral("<span style=\"color:#b00000\">%1</span>")
                 .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
    };
    if (party == 0) {
        show(GridJournal->currentRow() < 0 ? QString()
                                           : QStringLiteral("Eine Zurücknahme wird nicht zurückgenommen."));
        return;
    }
    const QString connected = ConnectionModule ? ConnectionModule->DB->DBName() : QString();
    // The module works on the connected database, where the same party number could mean a
    // different party.
    if (database != connected) {
        refused(QStringLiteral(
                    "Diese Umwandlung wurde in der Datenbank \"%1\" gespeichert; verbunden ist \"%2\".")
                    .arg(database, connected));
        return;
    }
    QString error;
    const std::optional<TConversionDetails> details =
        ConversionRevert::Load(m_journal, party, database, error);
    if (!details) {
        refused(error);
        return;
    }
    // A revert that is pending but not saved blocks a second one for the same party.
    for (const TConversionRecord &record : m_module->PendingConversions()) {
        if (record.Revert && record.PartyID == party) {
            refused(TDMObjektAlsTolvane::RevertPendingMessage);
            return;
        }
    }
    // Both the explanation and the button state come from this one result, so they cannot
    // contradict each other.
    const TRevertCheck check = m_module->Reverter->Check(*details);
    show(ConversionRevert::describe(*details, check));
    BtnRevert->setEnabled(check.Possible());
}

// Takes back the selected conversion in the module, without saving it, and returns whether that
// was done.
bool TFOJournal::RevertSelected()
{
    QString database;
    const int party = selectedParty(database);
    QString error;
    // For party 0 the error stays empty, so the method returns silently; a failed Load leaves its
    // text, which is then shown.
    const std::optional<TConversionDetails> details =
        party == 0 ? std::nullopt : ConversionRevert::Load(m_journal, party, database, error);
    if (!details) {
        if (!error.isEmpty())
            showMessage(MsgKind::Error, error);
        return false;
    }
    // Remembered now because LoadEntries clears the grid and with it the selection.
    const int row = GridJournal->currentRow();
    // Checked before the revert, because the closing text describes the state the conversion was
    // in beforehand.
    const TRevertCheck check = m_module->Reverter->Check(*details);
    const TConversionOutcome outcome = m_module->RevertConversion(*details);
    showOutcomeMessages(outcome);
    const bool reverted = outcome.Done;
    // Stays true once a revert succeeded, even if a later attempt fails.
    m_revertedAny = m_revertedAny || reverted;
    // Has to follow RevertConversion, so that the new pending revert is found and its row is
    // marked.
    LoadEntries();
    // Selecting the row runs CheckSelected through the signal, which rewrites the label and may
    // set the button. The success text and the disabling therefore come afterwards; after a failed
    // revert the text of CheckSelected remains.
    GridJournal->setCurrentCell(row, 0);
    if (reverted)
        LblRevert->setText(
            ConversionRevert::describe(*details, check)
            + QStringLiteral("<br><b>Zurückgenommen, noch nicht gespeichert: Speichern (F2) im "
                             "Umwandlungsfenster behält es, \"Rückgängig\" nimmt es zurück.</b>"));
    BtnRevert->setEnabled(false);
    return reverted;
}
