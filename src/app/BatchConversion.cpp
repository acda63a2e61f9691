#include "app/BatchConversion.h"

#include "connection/Daten.h"
#include "connection/LoginPrompt.h"
#include "connection/UnitAppPaths.h"
#include "conversion/DataErrorHandling.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "messaging/MessageModulTarvelo.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "textfiles/CSVHandler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <exception>
#include <memory>
#include <stdexcept>

namespace batch {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// The texts of the messages shown while a row runs; outside a row messages
// go to standard error.
class RowMessages : public MessagePresenter
{
public:
    RowMessages()
        : m_previous(setMessagePresenter(this))
    {
    }
    ~RowMessages() override { setMessagePresenter(m_previous); }
    RowMessages(const RowMessages &) = delete;
    RowMessages &operator=(const RowMessages &) = delete;

    QStringList texts;

    MsgResult present(const Message &message) override
    {
        texts << QString(message.text).replace(u'\n', u' ');
        return message.buttons == MsgButtons::YesNo || message.buttons == MsgButtons::YesNoCancel
                   ? MsgResult::Yes
                   : MsgResult::OK;
    }

private:
    MessagePresenter *m_previous;
};

// A list file holding byte 0 is no text file; the line it is on. Read in
// pieces, so that the file is never held whole.
void refuseNulBytes(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return; // the reader names the file that cannot be read
    qint64 lineEnds = 0;
    while (true) {
        const QByteArray piece = input.read(qint64(1) << 16);
        if (piece.isEmpty())
            return;
        const qsizetype nul = piece.indexOf('\0');
        if (nul >= 0)
            throw ETextFileError(QStringLiteral("Datei \"%1\", Zeile %2: Die Datei enthält ein Nullbyte.")
                                     .arg(file)
                                     .arg(lineEnds + QByteArrayView(piece).first(nul).count('\n') + 1));
        lineEnds += piece.count('\n');
    }
}

QString countText(const TConversionCounts &c, int field)
{
    const int values[] = {c.Chimneys,     c.Appliances,    c.Emissions,   c.PlannedServices,
                          c.Defects,      c.Notes,         c.Findings,    c.Documents,
                          c.Appointments, c.AttachedFiles, c.BillingRows, c.RenamedDesignations};
    return QString::number(values[field]);
}

// The per-table columns of the report, in the order of countText.
const QStringList &countColumns()
{
    static const QStringList columns{
        QStringLiteral("Rauchfang"),    QStringLiteral("Feuerstätte"), QStringLiteral("Emission"),
        QStringLiteral("Planleistung"), QStringLiteral("Mangel"),      QStringLiteral("Notiz"),
        QStringLiteral("Befund"),       QStringLiteral("Dokument"),    QStringLiteral("Termin"),
        QStringLiteral("OLE"),          QStringLiteral("Abrechnung"),  QStringLiteral("Umbenannt")};
    return columns;
}

QString resultText(const Row &row) { return row.Converted ? QStringLiteral("umgewandelt") : row.Message; }

QString runText(RunEnd end)
{
    switch (end) {
    case RunEnd::Saved:
        return QStringLiteral("Die umgewandelten Zeilen wurden gespeichert.");
    case RunEnd::NotSaved:
        return QStringLiteral(
            "Die Umwandlungen konnten nicht gespeichert werden: es wurde nichts gespeichert.");
    case RunEnd::Trial:
        break;
    }
    return QStringLiteral("Probelauf: alle Umwandlungen wurden zurückgenommen.");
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

ListReader::ListReader(const QString &list, const QString &importConfig)
    : m_handler(std::make_unique<TCSVHandler>())
{
    refuseNulBytes(list);
    if (!importConfig.isEmpty()) {
        if (!QFile::exists(importConfig))
            throw ETextFileError(
                QStringLiteral("Die Importkonfiguration \"%1\" wurde nicht gefunden.").arg(importConfig));
        refuseNulBytes(importConfig);
    }
    m_handler->SetFilename(list);
    m_handler->SetConfigFile(importConfig);
    m_handler->Open();
    for (const QString &column : {QStringLiteral("QUELLE"), QStringLiteral("ZIEL")})
        if (!m_handler->HasField(column))
            throw ETextFileError(
                QStringLiteral("Datei \"%1\", Zeile 1: Die Spalte %2 fehlt.").arg(list, column));
}

ListReader::~ListReader() = default;

bool ListReader::next(Row &row)
{
    for (; !m_handler->Eof(); m_handler->Next()) {
        row = Row();
        row.Line = m_handler->LineNumber();
        row.Quelle = m_handler->FieldByName(QStringLiteral("QUELLE")).trimmed();
        row.Ziel = m_handler->FieldByName(QStringLiteral("ZIEL")).trimmed();
        row.Tuer = m_handler->FieldByName(QStringLiteral("TUER")).trimmed();
        row.Stiege = m_handler->FieldByName(QStringLiteral("STIEGE")).trimmed();
        row.Geschoss = m_handler->FieldByName(QStringLiteral("GESCHOSS")).trimmed();
        row.LfdNr = m_handler->FieldByName(QStringLiteral("LFDNR")).trimmed();
        // Blank lines between the rows are no conversions.
        if (row.Quelle.isEmpty() && row.Ziel.isEmpty() && row.Tuer.isEmpty() && row.Stiege.isEmpty()
            && row.Geschoss.isEmpty() && row.LfdNr.isEmpty())
            continue;
        m_handler->Next();
        return true;
    }
    return false;
}

qsizetype checkList(const QString &list, const QString &importConfig)
{
    ListReader reader(list, importConfig);
    qsizetype count = 0;
    for (Row row; reader.next(row);)
        ++count;
    return count;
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
        row.Converted =
            module.ConvertToParty(row.Quelle, row.Ziel, row.Stiege, row.Geschoss, row.Tuer, lfdNr);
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

Report::Report(QTextStream &out, QIODevice *csv)
    : m_out(out)
    , m_csv(csv)
{
    QStringList header{QStringLiteral("Zeile"), QStringLiteral("Quelle"),   QStringLiteral("Ziel"),
                       QStringLiteral("Tür"),   QStringLiteral("Stiege"),   QStringLiteral("Geschoss"),
                       QStringLiteral("LfdNr"), QStringLiteral("Ergebnis"), QStringLiteral("Partei-ID")};
    header << countColumns();
    writeCsv(header);
}

void Report::writeCsv(const QStringList &fields)
{
    if (m_csv)
        m_csv->write(CodePage::toAnsi(csvLine(fields)));
}

void Report::add(const Row &row)
{
    if (row.Converted) {
        ++m_totals.Good;
        m_totals.Counts += row.Counts;
    } else {
        ++m_totals.Failed;
    }

    QString text = QStringLiteral("Zeile %1: %2 -> %3: ").arg(row.Line).arg(row.Quelle, row.Ziel);
    if (!row.Converted) {
        text += QStringLiteral("FEHLER: ") + row.Message;
    } else {
        QStringList place{QStringLiteral("Tür ") + row.Tuer};
        if (!row.Stiege.isEmpty())
            place << QStringLiteral("Stiege ") + row.Stiege;
        if (!row.Geschoss.isEmpty())
            place << QStringLiteral("Geschoss ") + row.Geschoss;
        place << QStringLiteral("LfdNr ") + row.LfdNr;
        text += QStringLiteral("Partei %1 (%2)").arg(row.PartyID).arg(place.join(QStringLiteral(", ")));
        QStringList moved;
        for (int i = 0; i < countColumns().size(); ++i)
            if (countText(row.Counts, i) != QStringLiteral("0"))
                moved << countColumns()[i] + u' ' + countText(row.Counts, i);
        if (!moved.isEmpty())
            text += QStringLiteral("; ") + moved.join(QStringLiteral(", "));
    }
    m_out << text << u'\n' << Qt::flush;

    QStringList fields{QString::number(row.Line),
                       row.Quelle,
                       row.Ziel,
                       row.Tuer,
                       row.Stiege,
                       row.Geschoss,
                       row.LfdNr,
                       resultText(row),
                       row.Converted ? QString::number(row.PartyID) : QString()};
    for (int i = 0; i < countColumns().size(); ++i)
        fields << countText(row.Counts, i);
    writeCsv(fields);
}

void Report::finish(RunEnd end)
{
    const Totals &t = m_totals;
    QStringList sums;
    QStringList sum{QStringLiteral("Summe"), {}, {}, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < countColumns().size(); ++i) {
        sums << countColumns()[i] + u' ' + countText(t.Counts, i);
        sum << countText(t.Counts, i);
    }
    m_out << QStringLiteral("Summe: ") << sums.join(QStringLiteral(", ")) << u'\n'
          << QStringLiteral("%1 Zeilen umgewandelt, %2 fehlgeschlagen. ").arg(t.Good).arg(t.Failed)
          << runText(end) << u'\n' << Qt::flush;
    writeCsv(sum);
    writeCsv({QStringLiteral("Umgewandelt"), QString::number(t.Good)});
    writeCsv({QStringLiteral("Fehlgeschlagen"), QString::number(t.Failed)});
    writeCsv({runText(end)});
}

int run(const Arguments &arguments, QTextStream &out, QTextStream *progress)
{
    // The whole list is read once before anything is converted: bad input
    // changes nothing.
    qsizetype rowCount = 0;
    try {
        rowCount = checkList(arguments.List, arguments.ImportConfig);
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }
    // The report file appears whole when the run is over, never half written.
    QSaveFile reportFile(arguments.ReportFile);
    const auto reportFailed = [&](const QString &reason, RunEnd end) {
        showMessage(MsgKind::Error,
                    QStringLiteral("Der Bericht \"%1\" konnte nicht geschrieben werden: %2\n%3")
                        .arg(arguments.ReportFile, reason, runText(end)));
        return NotStarted;
    };
    if (!arguments.ReportFile.isEmpty() && !reportFile.open(QIODevice::WriteOnly))
        return reportFailed(reportFile.errorString(), RunEnd::Trial);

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
        modules.conversion.reset(TDMFIBVater::createWith<TDMObjektAlsTolvane>(
            {modules.dm.get(), modules.errorHandling.get(), modules.mm.get()}));
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }

    TDMObjektAlsTolvane &module = *modules.conversion;
    module.SetUndoable(false);
    // What is converted goes to the journal once it is saved; until then it
    // waits on disk, not in memory.
    ConversionSpool spool;
    if (arguments.Commit) {
        if (!spool.open()) {
            showMessage(MsgKind::Error, spool.failureMessage());
            return NotStarted;
        }
        module.OnConverted = [&spool](const TConversionRecord &record) { spool.add(record); };
    }
    Report report(out, arguments.ReportFile.isEmpty() ? nullptr : &reportFile);
    const auto stop = [&](const QString &message) {
        if (progress)
            *progress << Qt::endl;
        showMessage(MsgKind::Error, message);
        return NotStarted;
    };
    QElapsedTimer clock;
    clock.start();
    try {
        ListReader reader(arguments.List, arguments.ImportConfig);
        qsizetype done = 0;
        for (Row row; reader.next(row);) {
            if (interruptRequested())
                return stop(QStringLiteral("Abgebrochen: es wurde nichts gespeichert."));
            convertRow(module, row);
            report.add(row);
            // A conversion that could not be undone by itself took the whole
            // transaction and the rows before it along.
            if (!row.Converted
                && row.Message.contains(QString(TDMObjektAlsPartei::UndoFailedMessage).replace(u'\n', u' ')))
                return stop(QStringLiteral("Zeile %1: %2 Abgebrochen: es wurde nichts gespeichert.")
                                .arg(row.Line)
                                .arg(row.Message));
            ++done;
            if (progress) {
                const qint64 left = std::max<qint64>(0, rowCount - done);
                *progress << QStringLiteral("\r%1/%2 Zeilen, %3 fehlgeschlagen, Restzeit %4 ")
                                 .arg(done)
                                 .arg(rowCount)
                                 .arg(report.totals().Failed)
                                 .arg(formatDuration(clock.elapsed() * left / done))
                          << Qt::flush;
            }
        }
    } catch (const std::exception &e) {
        // The list changed after it was checked.
        return stop(QString::fromUtf8(e.what())
                    + QStringLiteral("\nAbgebrochen: es wurde nichts gespeichert."));
    }
    if (progress)
        *progress << Qt::endl;

    const RunEnd end = arguments.Commit ? RunEnd::Saved : RunEnd::Trial;
    try {
        // Nothing is saved that would be missing from the journal.
        if (arguments.Commit && !spool.flush())
            throw std::runtime_error(spool.failureMessage().toStdString());
        if (arguments.Commit && module.Transaction->Active())
            module.Transaction->Commit();
        else if (module.Transaction->Active())
            module.Transaction->Rollback();
        module.close();
    } catch (const std::exception &e) {
        report.finish(RunEnd::NotSaved);
        showMessage(MsgKind::Error, QStringLiteral("Die Umwandlungen konnten nicht gespeichert werden: ")
                                        + QString::fromUtf8(e.what()));
        if (!arguments.ReportFile.isEmpty() && !reportFile.commit())
            reportFailed(reportFile.errorString(), RunEnd::NotSaved);
        return NotStarted;
    }
    ConversionJournal journal;
    if (arguments.Commit && !spool.appendSaved(journal))
        showMessage(MsgKind::Warning, spool.failureMessage());
    report.finish(end);
    if (!arguments.ReportFile.isEmpty() && !reportFile.commit())
        return reportFailed(reportFile.errorString(), end);
    return report.totals().Failed == 0 ? AllConverted : SomeFailed;
}

void installInterruptHandlers()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interruptRequested() { return interrupted != 0; }

void requestInterrupt() { interrupted = 1; }

} // namespace batch
