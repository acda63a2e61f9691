#include "app/BatchConversion.h"

#include "connection/Daten.h"
#include "connection/LoginPrompt.h"
#include "connection/UnitAppPaths.h"
#include "conversion/DataErrorHandling.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "messaging/MessageModulTarvelo.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/SaveFile.h"
#include "textfiles/CSVHandler.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <exception>
#include <memory>

namespace batch {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int)
{
    interrupted = 1;
}

// The texts of the messages shown while a row runs; outside a row messages
// go to standard error.
class RowMessages : public MessagePresenter
{
public:
    RowMessages() : m_previous(setMessagePresenter(this)) {}
    ~RowMessages() override { setMessagePresenter(m_previous); }
    RowMessages(const RowMessages &) = delete;
    RowMessages &operator=(const RowMessages &) = delete;

    QStringList texts;

    MsgResult present(const Message &message) override
    {
        texts << QString(message.text).replace(u'\n', u' ');
        return message.buttons == MsgButtons::YesNo || message.buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                                  : MsgResult::OK;
    }

private:
    MessagePresenter *m_previous;
};

// A list file holding byte 0 is no text file; the line it is on.
void refuseNulBytes(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return; // the reader names the file that cannot be read
    const QByteArray bytes = input.readAll();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        throw ETextFileError(QStringLiteral("Datei \"%1\", Zeile %2: Die Datei enthält ein Nullbyte.")
                                 .arg(file)
                                 .arg(QByteArrayView(bytes).first(nul).count('\n') + 1));
}

QString countText(const TConversionCounts &c, int field)
{
    const int values[] = {c.Chimneys,  c.Appliances, c.Emissions,    c.PlannedServices,
                          c.Defects,   c.Notes,      c.Findings,     c.Documents,
                          c.Appointments, c.AttachedFiles, c.BillingRows, c.RenamedDesignations};
    return QString::number(values[field]);
}

// The per-table columns of the report, in the order of countText.
const QStringList &countColumns()
{
    static const QStringList columns{
        QStringLiteral("Rauchfang"), QStringLiteral("Feuerstätte"), QStringLiteral("Emission"),
        QStringLiteral("Planleistung"), QStringLiteral("Mangel"), QStringLiteral("Notiz"),
        QStringLiteral("Befund"), QStringLiteral("Dokument"), QStringLiteral("Termin"),
        QStringLiteral("OLE"), QStringLiteral("Abrechnung"), QStringLiteral("Umbenannt")};
    return columns;
}

QString resultText(const Row &row)
{
    return row.Converted ? QStringLiteral("umgewandelt") : row.Message;
}

QString runText(bool committed)
{
    return committed ? QStringLiteral("Die umgewandelten Zeilen wurden gespeichert.")
                     : QStringLiteral("Probelauf: alle Umwandlungen wurden zurückgenommen.");
}

QString formatDuration(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The process-wide modules of the program, freed in the reverse order of
// creation; the error log is written last.
class Modules
{
public:
    ~Modules()
    {
        if (conversion) {
            try {
                conversion->Transaction->Rollback();
            } catch (const std::exception &) {
            }
            conversion.reset();
        }
        if (dm) {
            try {
                dm->Shutdown();
            } catch (const std::exception &e) {
                showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
            }
            dm.reset();
        }
        if (errorHandling) {
            errorHandling->WriteLog();
            errorHandling.reset();
        }
        mm.reset();
    }

    std::unique_ptr<TMMTarvelo> mm;
    std::unique_ptr<TDMErrorHandling> errorHandling;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TDMObjektAlsTolvane> conversion;
};

} // namespace

QString loginRefused()
{
    return QStringLiteral("Die Konfiguration enthält keine vollständige Anmeldung (Benutzer und Passwort); "
                          "ohne Fenster kann nicht danach gefragt werden.");
}

QString usage()
{
    return QStringLiteral("Aufruf: tolvane-batch LISTE [--config NAME] [--import-config DATEI] [--commit] "
                          "[--report DATEI]");
}

std::optional<Arguments> parseArguments(const QStringList &arguments, QString &error)
{
    Arguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString *value = nullptr;
        if (argument == QStringLiteral("--config"))
            value = &result.ConfigName;
        else if (argument == QStringLiteral("--import-config"))
            value = &result.ImportConfig;
        else if (argument == QStringLiteral("--report"))
            value = &result.ReportFile;
        else if (argument == QStringLiteral("--commit")) {
            result.Commit = true;
            continue;
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            error = QStringLiteral("Unbekannte Option \"%1\".\n").arg(argument) + usage();
            return std::nullopt;
        } else if (result.List.isEmpty()) {
            result.List = argument;
            continue;
        } else {
            error = QStringLiteral("Nur eine Liste kann angegeben werden.\n") + usage();
            return std::nullopt;
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            error = QStringLiteral("Die Option \"%1\" braucht einen Wert.\n").arg(argument) + usage();
            return std::nullopt;
        }
        *value = arguments[++i];
    }
    if (result.List.isEmpty()) {
        error = QStringLiteral("Keine Liste angegeben.\n") + usage();
        return std::nullopt;
    }
    return result;
}

QList<Row> readList(const QString &list, const QString &importConfig)
{
    refuseNulBytes(list);
    if (!importConfig.isEmpty()) {
        if (!QFile::exists(importConfig))
            throw ETextFileError(
                QStringLiteral("Die Importkonfiguration \"%1\" wurde nicht gefunden.").arg(importConfig));
        refuseNulBytes(importConfig);
    }
    TCSVHandler handler;
    handler.SetFilename(list);
    handler.SetConfigFile(importConfig);
    handler.Open();
    for (const QString &column : {QStringLiteral("QUELLE"), QStringLiteral("ZIEL")})
        if (!handler.HasField(column))
            throw ETextFileError(QStringLiteral("Datei \"%1\", Zeile 1: Die Spalte %2 fehlt.").arg(list, column));
    QList<Row> rows;
    for (; !handler.Eof(); handler.Next()) {
        Row row;
        row.Line = handler.LineNumber();
        row.Quelle = handler.FieldByName(QStringLiteral("QUELLE")).trimmed();
        row.Ziel = handler.FieldByName(QStringLiteral("ZIEL")).trimmed();
        row.Tuer = handler.FieldByName(QStringLiteral("TUER")).trimmed();
        row.Stiege = handler.FieldByName(QStringLiteral("STIEGE")).trimmed();
        row.Geschoss = handler.FieldByName(QStringLiteral("GESCHOSS")).trimmed();
        row.LfdNr = handler.FieldByName(QStringLiteral("LFDNR")).trimmed();
        // Blank lines between the rows are no conversions.
        if (row.Quelle.isEmpty() && row.Ziel.isEmpty() && row.Tuer.isEmpty() && row.Stiege.isEmpty()
            && row.Geschoss.isEmpty() && row.LfdNr.isEmpty())
            continue;
        rows << row;
    }
    return rows;
}

void convertRow(TDMObjektAlsTolvane &module, Row &row)
{
    RowMessages messages;
    try {
        int lfdNr = 0;
        bool numberOk = true;
        if (!row.LfdNr.isEmpty())
            lfdNr = row.LfdNr.toShort(&numberOk);
        if (!numberOk) {
            row.Message = QStringLiteral("Laufende Nummer \"%1\" ist keine Zahl.").arg(row.LfdNr);
            return;
        }
        if (row.Quelle.isEmpty() || row.Ziel.isEmpty()) {
            row.Message = row.Quelle.isEmpty() ? QStringLiteral("Quellobjekt fehlt.")
                                               : QStringLiteral("Zielobjekt fehlt.");
            return;
        }
        if (row.Tuer.isEmpty() || row.Stiege.isEmpty() || row.Geschoss.isEmpty() || row.LfdNr.isEmpty()) {
            QString hausNr, stiege, geschoss, tuer;
            int proposedLfdNr = 0;
            module.ReadSourceAddress(row.Quelle, hausNr, stiege, geschoss, tuer, proposedLfdNr);
            if (!module.TAQuelle->IsEmpty()) {
                if (row.Tuer.isEmpty())
                    row.Tuer = tuer;
                if (row.Stiege.isEmpty())
                    row.Stiege = stiege;
                if (row.Geschoss.isEmpty())
                    row.Geschoss = geschoss;
                if (row.LfdNr.isEmpty()) {
                    lfdNr = proposedLfdNr;
                    row.LfdNr = QString::number(lfdNr);
                }
            }
        }
        row.Converted = module.ConvertToParty(row.Quelle, row.Ziel, row.Stiege, row.Geschoss, row.Tuer, lfdNr);
        row.Counts = module.LastConversionCounts();
        row.PartyID = module.LastPartyID();
    } catch (const std::exception &e) {
        row.Converted = false;
        row.Counts = {};
        messages.texts << QString::fromUtf8(e.what()).replace(u'\n', u' ');
    }
    // The party list would keep every new party in memory.
    try {
        module.TAWohnung->Close();
    } catch (const std::exception &) {
    }
    if (!row.Converted) {
        row.PartyID = 0;
        if (row.Message.isEmpty())
            row.Message = messages.texts.isEmpty() ? QStringLiteral("Die Umwandlung ist fehlgeschlagen.")
                                                   : messages.texts.join(QStringLiteral(" / "));
    }
}

Totals totals(const QList<Row> &rows)
{
    Totals t;
    for (const Row &row : rows) {
        if (!row.Converted) {
            ++t.Failed;
            continue;
        }
        ++t.Good;
        TConversionCounts &c = t.Counts;
        c.Chimneys += row.Counts.Chimneys;
        c.Appliances += row.Counts.Appliances;
        c.Emissions += row.Counts.Emissions;
        c.PlannedServices += row.Counts.PlannedServices;
        c.Defects += row.Counts.Defects;
        c.Notes += row.Counts.Notes;
        c.Findings += row.Counts.Findings;
        c.Documents += row.Counts.Documents;
        c.Appointments += row.Counts.Appointments;
        c.AttachedFiles += row.Counts.AttachedFiles;
        c.BillingRows += row.Counts.BillingRows;
        c.RenamedDesignations += row.Counts.RenamedDesignations;
    }
    return t;
}

QString terminalReport(const QList<Row> &rows, bool committed)
{
    QString text;
    for (const Row &row : rows) {
        text += QStringLiteral("Zeile %1: %2 -> %3: ").arg(row.Line).arg(row.Quelle, row.Ziel);
        if (!row.Converted) {
            text += QStringLiteral("FEHLER: ") + row.Message + u'\n';
            continue;
        }
        text += QStringLiteral("Partei %1 (Tür %2, Stiege %3, Geschoss %4, LfdNr %5)")
                    .arg(row.PartyID)
                    .arg(row.Tuer, row.Stiege, row.Geschoss, row.LfdNr);
        QStringList moved;
        for (int i = 0; i < countColumns().size(); ++i)
            if (countText(row.Counts, i) != QStringLiteral("0"))
                moved << countColumns()[i] + u' ' + countText(row.Counts, i);
        if (!moved.isEmpty())
            text += QStringLiteral("; ") + moved.join(QStringLiteral(", "));
        text += u'\n';
    }
    const Totals t = totals(rows);
    QStringList sums;
    for (int i = 0; i < countColumns().size(); ++i)
        sums << countColumns()[i] + u' ' + countText(t.Counts, i);
    text += QStringLiteral("Summe: ") + sums.join(QStringLiteral(", ")) + u'\n';
    text += QStringLiteral("%1 Zeilen umgewandelt, %2 fehlgeschlagen. ").arg(t.Good).arg(t.Failed) + runText(committed)
            + u'\n';
    return text;
}

QByteArray csvReport(const QList<Row> &rows, bool committed)
{
    QStringList header{QStringLiteral("Zeile"),  QStringLiteral("Quelle"),   QStringLiteral("Ziel"),
                       QStringLiteral("Tür"),    QStringLiteral("Stiege"),   QStringLiteral("Geschoss"),
                       QStringLiteral("LfdNr"),  QStringLiteral("Ergebnis"), QStringLiteral("Partei-ID")};
    header << countColumns();
    QString text = csvLine(header);
    for (const Row &row : rows) {
        QStringList fields{QString::number(row.Line), row.Quelle,       row.Ziel,        row.Tuer,
                           row.Stiege,                row.Geschoss,     row.LfdNr,       resultText(row),
                           row.Converted ? QString::number(row.PartyID) : QString()};
        for (int i = 0; i < countColumns().size(); ++i)
            fields << countText(row.Counts, i);
        text += csvLine(fields);
    }
    const Totals t = totals(rows);
    QStringList sum{QStringLiteral("Summe"), {}, {}, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < countColumns().size(); ++i)
        sum << countText(t.Counts, i);
    text += csvLine(sum);
    text += csvLine({QStringLiteral("Umgewandelt"), QString::number(t.Good)});
    text += csvLine({QStringLiteral("Fehlgeschlagen"), QString::number(t.Failed)});
    text += csvLine({runText(committed)});
    return CodePage::toAnsi(text);
}

int run(const Arguments &arguments, QTextStream &out, QTextStream *progress)
{
    // The whole list is read before anything is converted: bad input changes nothing.
    QList<Row> rows;
    try {
        rows = readList(arguments.List, arguments.ImportConfig);
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }

    // Where the program would ask (login, configuration, federal state) the
    // empty seams refuse with a message.
    ConfigName = arguments.ConfigName;
    struct LoginSeam
    {
        LoginPrompt previous = setLoginPrompt([](const LoginRequest &) -> std::optional<LoginAnswer> {
            showMessage(MsgKind::Error, loginRefused());
            return std::nullopt;
        });
        ~LoginSeam() { setLoginPrompt(previous); }
    } loginSeam;
    Modules modules;
    try {
        modules.mm = std::make_unique<TMMTarvelo>();
        modules.errorHandling.reset(TDMFIBVater::Create<TDMErrorHandling>());
        modules.errorHandling->SetLogFolder(GetAppPath(apProgData));
        modules.dm.reset(TDMDBBasis::Create<TDM>());
        if (modules.dm->StartFailed || !modules.dm->DB->Connected())
            return NotStarted;
        modules.conversion.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }

    TDMObjektAlsTolvane &module = *modules.conversion;
    QElapsedTimer clock;
    clock.start();
    int failed = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (interruptRequested()) {
            if (progress)
                *progress << Qt::endl;
            showMessage(MsgKind::Error, QStringLiteral("Abgebrochen: es wurde nichts gespeichert."));
            return NotStarted;
        }
        convertRow(module, rows[i]);
        if (!rows[i].Converted) {
            ++failed;
            // A conversion that could not be undone by itself took the whole
            // transaction and the rows before it along.
            if (rows[i].Message.contains(QString(TDMObjektAlsPartei::UndoFailedMessage).replace(u'\n', u' '))) {
                showMessage(MsgKind::Error, QStringLiteral("Zeile %1: %2 Abgebrochen: es wurde nichts gespeichert.")
                                                .arg(rows[i].Line)
                                                .arg(rows[i].Message));
                return NotStarted;
            }
        }
        if (progress) {
            const qint64 elapsed = clock.elapsed();
            const qint64 done = i + 1;
            *progress << QStringLiteral("\r%1/%2 Zeilen, %3 fehlgeschlagen, Restzeit %4 ")
                             .arg(done)
                             .arg(rows.size())
                             .arg(failed)
                             .arg(formatDuration(elapsed * (rows.size() - done) / done))
                      << Qt::flush;
        }
    }
    if (progress)
        *progress << Qt::endl;

    const bool commit = arguments.Commit;
    const QList<TConversionRecord> converted = module.PendingConversions();
    try {
        if (commit && module.Transaction->Active())
            module.Transaction->Commit();
        else if (module.Transaction->Active())
            module.Transaction->Rollback();
        module.close();
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QStringLiteral("Die Umwandlungen konnten nicht gespeichert werden: ")
                                        + QString::fromUtf8(e.what()));
        return NotStarted;
    }
    ConversionJournal journal;
    if (commit && !journal.appendSaved(converted))
        showMessage(MsgKind::Warning, journal.failureMessage());

    out << terminalReport(rows, commit) << Qt::flush;
    if (!arguments.ReportFile.isEmpty()) {
        try {
            saveFileAtomically(arguments.ReportFile, csvReport(rows, commit));
        } catch (const std::exception &e) {
            showMessage(MsgKind::Error, QStringLiteral("Der Bericht \"%1\" konnte nicht geschrieben werden: %2\n%3")
                                            .arg(arguments.ReportFile, QString::fromUtf8(e.what()), runText(commit)));
            return NotStarted;
        }
    }
    return failed == 0 ? AllConverted : SomeFailed;
}

void installInterruptHandlers()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested()
{
    return interrupted != 0;
}

void requestInterrupt()
{
    interrupted = 1;
}

} // namespace batch
