/*
 * Shows as rich text what a conversion with the current input would do, before it is carried out.
 * setInput and refresh only start a timer; when it runs out, read checks the input, asks the
 * ConversionPreview and lets describe turn the result into text. Input that is missing or not a
 * number is answered without asking the preview. Texts from the data or the user must be escaped
 * on their way into the label, either through escaped or inside problem.
 */
#include "forms/ImpactPreviewPanel.h"

#include "conversion/ConversionPreview.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// The label interprets markup, so "A<B" must go in as "A&lt;B" to appear as typed.
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// Names without a translation come back unchanged and unescaped, so callers still have to escape
// the result.
QString tableName(const QString &table)
{
    if (table == QLatin1String("RAUCHFANG"))
        return QStringLiteral("Rauchfang");
    if (table == QLatin1String("FEUERSTAETTE"))
        return QStringLiteral("Feuerstätte");
    return table;
}

QString rows(int n) { return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n); }

// Takes plain text and escapes it itself; text escaped beforehand would show its entities. The
// leading line break puts each problem on its own line, so results can simply be joined.
QString problem(const QString &text)
{
    return QStringLiteral("<br><span style=\"color:#b00000\">") + escaped(text) + QStringLiteral("</span>");
}

} // namespace

// Keeps the pointer to the preview for later reads, so that object must outlive the panel.
ImpactPreviewPanel::ImpactPreviewPanel(ConversionPreview *preview, QWidget *parent)
    : QFrame(parent)
    , m_preview(preview)
{
    setObjectName(QStringLiteral("PanelVorschau"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab passes it by
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text = new QLabel(scroll);
    Text->setObjectName(QStringLiteral("LBVorschau"));
    Text->setTextFormat(Qt::RichText);
    Text->setWordWrap(true);
    Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Text->setAutoFillBackground(false);
    scroll->setWidget(Text);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // Between four and seven lines high: with a line spacing of 14 that is 64 to 106 pixels.
    // Longer text scrolls.
    setMinimumHeight(4 * fontMetrics().lineSpacing() + 8);
    setMaximumHeight(7 * fontMetrics().lineSpacing() + 8);
    setToolTip(QStringLiteral("Was die Umwandlung mit den eingegebenen Werten tun würde"));

    Delay = new QTimer(this);
    Delay->setSingleShot(true);
    Delay->setInterval(150);
    connect(Delay, &QTimer::timeout, this, [this] { read(); });
    // Called directly, not through the timer, so that the panel shows its hint from the start. No
    // input has been set yet, so the preview is not asked.
    read();
}

// Starting a running timer begins its 150 ms anew, so a quick run of keystrokes ends in one read
// with the last values. Four calls 100 ms apart give a single read, 150 ms after the fourth.
void ImpactPreviewPanel::setInput(const QString &quelle, const QString &ziel, const QString &tuer,
                                  const QString &lfdNr)
{
    m_quelle = quelle;
    m_ziel = ziel;
    m_tuer = tuer;
    m_lfdNr = lfdNr;
    Delay->start();
}

// Reads again with the values already held, for when the data may have changed but the input has
// not. A call during a pending delay merges with it.
void ImpactPreviewPanel::refresh() { Delay->start(); }

void ImpactPreviewPanel::read()
{
    const QString title = QStringLiteral("<b>Vorschau der Umwandlung</b>");
    if (m_quelle.isEmpty() || m_ziel.isEmpty()) {
        Text->setText(title
                      + QStringLiteral("<br>Quell- und Zielobjekt wählen, um zu sehen, was die Umwandlung "
                                       "tun würde."));
        return;
    }
    bool isNumber = false;
    // Blanks around the number are allowed: " 12 " gives 12. An empty field, "1a" or a number too
    // large for an int fails, and the message quotes the text as entered.
    const int lfdNr = m_lfdNr.trimmed().toInt(&isNumber);
    if (!isNumber) {
        Text->setText(title + problem(lfdNrMessage(m_lfdNr)));
        return;
    }
    // Usually runs from the timer, and Qt does not support exceptions passing through its event
    // loop, so each one has to end here as text in the panel.
    try {
        Text->setText(describe(m_preview->Read(m_quelle, m_ziel, m_tuer, lfdNr), m_tuer));
    } catch (const std::exception &e) {
        Text->setText(title
                      + problem(QStringLiteral("Vorschau nicht möglich: ") + QString::fromUtf8(e.what())));
    } catch (...) {
        Text->setText(title + problem(QStringLiteral("Vorschau nicht möglich.")));
    }
}

QString ImpactPreviewPanel::lfdNrMessage(const QString &text)
{
    return QStringLiteral("LfdNr.: '%1' ist kein gültiger Integerwert").arg(text);
}

// Returns early when the objects themselves are wrong, as the remaining findings mean nothing
// without two different existing objects. Otherwise problems are gathered separately, because the
// verdict stands above them in the text but depends on whether there are any.
QString ImpactPreviewPanel::describe(const TConversionImpact &impact, const QString &tuer)
{
    QString text = QStringLiteral("<b>Vorschau der Umwandlung");
    // Goes inside the heading's bold tag, which is closed only below. The objects are named only
    // if both were found and differ.
    if (impact.SourceFound && impact.TargetFound && !impact.SameObject)
        text += QStringLiteral(" %1 → %2").arg(escaped(impact.Source), escaped(impact.Target));
    text += QStringLiteral(":</b> ");
    if (impact.SameObject)
        return text + problem(QStringLiteral("Zielobjekt muss sich von Quellobjekt unterscheiden!"));
    if (!impact.SourceFound)
        return text + problem(QStringLiteral("Quellobjekt nicht gefunden!"));
    if (!impact.TargetFound)
        return text + problem(QStringLiteral("Zielobjekt nicht gefunden!"));

    QString problems;
    if (tuer.isEmpty())
        problems += problem(QStringLiteral("Türnummer muß angegeben werden"));
    if (impact.DoorTooLong)
        problems +=
            problem(QStringLiteral("Die Türnummer ist zu lang: die Partei kann nicht angelegt werden."));
    if (impact.DoorTaken)
        problems += problem(QStringLiteral("Das Zielobjekt hat die Türnummer %1 schon: die Partei kann nicht "
                                           "angelegt werden.")
                                .arg(tuer));
    QStringList renames;
    for (const TPreviewRename &r : impact.Renames) {
        // Stays unescaped because it is used twice: the list needs it escaped, while problem
        // escapes for itself. Passing all three values in one arg call also keeps a "%2" inside a
        // name from being replaced.
        const QString rename = QStringLiteral("%1 %2 → %3").arg(tableName(r.Table), r.From, r.To);
        renames << escaped(rename);
        if (r.StillClashes)
            problems +=
                problem(rename + QStringLiteral(": die neue Bezeichnung ist schon vergeben oder zu lang."));
    }
    QStringList leftBehind;
    for (const TLeftBehindRows &r : impact.LeftBehind) {
        // Zero rows are harmless and only listed in grey at the end; the other cases make the
        // verdict negative. BlocksDelete is tested before the sign of Rows, so the message about a
        // table that cannot be checked is for tables without that flag.
        if (r.Rows == 0) {
            leftBehind << escaped(r.Table);
        } else if (r.BlocksDelete) {
            problems +=
                problem(QStringLiteral("Das Quellobjekt kann nicht gelöscht werden: %1 hat noch %2 dazu.")
                            .arg(r.Table, rows(r.Rows)));
        } else if (r.Rows < 0) {
            problems += problem(QStringLiteral("Die Tabelle %1 verweist auf Objekte und kann nicht geprüft "
                                               "werden.")
                                    .arg(r.Table));
        } else {
            problems += problem(QStringLiteral("%1 hat %2 zum Quellobjekt, die die Umwandlung nicht umhängt: "
                                               "sie wird abgelehnt.")
                                    .arg(r.Table, rows(r.Rows)));
        }
    }

    text += problems.isEmpty() && !tuer.isEmpty()
                ? QStringLiteral("<span style=\"color:#006000\">kann durchgeführt werden.</span>")
                : QStringLiteral("<span style=\"color:#b00000\"><b>würde scheitern.</b></span>");
    // Kinds without rows are left out: with 2 chimneys, 3 notes and nothing else the line reads
    // "Umgehängt: Rauchfang 2, Notiz 3". These names are fixed here and need no escaping.
    const TConversionCounts &n = impact.Counts;
    const QList<QPair<QString, int>> counts{
        {QStringLiteral("Rauchfang"), n.Chimneys},    {QStringLiteral("Feuerstätte"), n.Appliances},
        {QStringLiteral("Emission"), n.Emissions},    {QStringLiteral("Planleistung"), n.PlannedServices},
        {QStringLiteral("Mangel"), n.Defects},        {QStringLiteral("Notiz"), n.Notes},
        {QStringLiteral("Befund"), n.Findings},       {QStringLiteral("Dokument"), n.Documents},
        {QStringLiteral("Termin"), n.Appointments},   {QStringLiteral("Skizze"), n.AttachedFiles},
        {QStringLiteral("Abrechnung"), n.BillingRows}};
    QStringList moved;
    for (const auto &[name, count] : counts)
        if (count > 0)
            moved << QStringLiteral("%1 %2").arg(name).arg(count);
    text += QStringLiteral("<br>Umgehängt: ")
            + (moved.isEmpty() ? QStringLiteral("keine Zeilen") : moved.join(QStringLiteral(", ")));
    if (!renames.isEmpty())
        text += QStringLiteral("<br>Umbenannt: ") + renames.join(QStringLiteral(", "));
    // The arg call binds to this literal alone, not to the text built so far, so a "%1" in an
    // object's name further up is not touched. The table names were escaped when they were
    // collected.
    if (!leftBehind.isEmpty())
        text +=
            QStringLiteral("<br><span style=\"color:#606060\">Nicht umgehängt (hier ohne Zeilen): %1</span>")
                .arg(leftBehind.join(QStringLiteral(", ")));
    return text + problems;
}
