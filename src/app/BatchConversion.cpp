/*
 * Runs one batch job from the command line: converts the rows of a CSV list, writes a list of
 * candidates, or takes back one saved conversion. parseArguments turns the command line into
 * Arguments, and run() checks the input, opens the database modules and branches into one of the
 * three jobs. In list mode the rows share one transaction: each goes through convertListRow and
 * then Report::add, and the commit or rollback comes after the last one. Records of converted rows
 * wait in a spool and reach the journal only after the commit. Failures are shown with showMessage
 * and end as an exit code.
 */
#include "app/BatchConversion.h"

#include "connection/Daten.h"
#include "connection/LoginPrompt.h"
#include "connection/UnitAppPaths.h"
#include "conversion/CandidateFinder.h"
#include "conversion/ConversionRevert.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXClient.h"
#include "db/QXTransactionGuard.h"
#include "messaging/MessageModulTarvelo.h"
#include "modulebase/DataErrorHandling.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

namespace batch {

namespace {

// Written by a signal handler, hence this type. Once set it stays set, so a later list run in the
// same process stops at its first row.
volatile std::sig_atomic_t interrupted = 0;

// The hook is a function-local static, built at the first call, and handed out by reference so
// that the setter can exchange it in place. It starts empty, so callers test it before calling it.
ModuleReadyHook &moduleReadyHook()
{
    static ModuleReadyHook hook;
    return hook;
}

// A signal may arrive in the middle of anything, so the handler only sets the flag; the messages
// and the rollback are left to the loop in run().
extern "C" void onInterrupt(int) { interrupted = 1; }

// `field` is not checked here: it has to stay below countColumns().size(), as it does in the loops
// of Report.
QString countText(const TConversionCounts &c, int field) { return QString::number(*c.all()[field]); }

// The per-table columns of the report, in the order of countText.
const QStringList &countColumns() { return TConversionCounts::names(); }

QString runText(RunEnd end)
{
    // Without a default label the compiler can warn when an end is added to RunEnd but not handled
    // here.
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

// Whether two paths name one file (links and other spellings included).
bool sameFile(const QString &a, const QString &b)
{
    struct stat first, second;
    // A file that cannot be examined counts as different, so a report that does not exist yet
    // never clashes with an input.
    if (::stat(QFile::encodeName(a).constData(), &first) != 0
        || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    // Inode numbers are unique only within one file system, so the device has to match too.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Minutes and seconds, with the rest of a second cut off: 125900 ms gives 125 s and so "2:05".
// There is no hour field; an hour reads "60:00".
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
    // Each pointer is tested because run() may return when only some of the modules exist.
    // Exceptions from closing are caught here, since one leaving a destructor would end the
    // program.
    ~Modules()
    {
        if (conversion) {
            // What a run that ended early left is rolled back by its guard.
            try {
                // After a complete list run this is the second call, because run() closes the
                // module itself to report a failure with the state of the rows.
                conversion->close();
            } catch (const std::exception &e) {
                qWarning().noquote() << "The conversion module could not be closed:" << e.what();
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
        // Still alive while the two modules above close, since the conversion module was created
        // with a pointer to it.
        if (errorHandling) {
            errorHandling->WriteLog();
            errorHandling.reset();
        }
        mm.reset();
    }

    // Declared in order of creation: automatic destruction would run backwards through the
    // members, the same order the destructor uses. Keep both in step when adding a module.
    std::unique_ptr<TMMTarvelo> mm;
    std::unique_ptr<TDMErrorHandling> errorHandling;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TDMObjektAlsTolvane> conversion;
};

// The candidate search's list: the proposals the conversion takes; those it
// would refuse are only named on the terminal.
int writeCandidates(TDMObjektAlsTolvane &module, const QString &file, QTextStream &out)
{
    QList<TCandidate> found;
    try {
        found = CandidateSearch::find(module.Transaction);
        // The result is already in `found`, so the transaction ends before the file is written; a
        // search has nothing to save.
        module.Transaction->Rollback();
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }
    QList<TCandidate> listed;
    for (const TCandidate &c : std::as_const(found)) {
        if (!c.Refused())
            listed << c;
        else
            out << QStringLiteral("Nicht in der Liste: %1 -> %2 (%3): %4\n")
                       .arg(c.Quelle.trimmed(), c.Ziel.trimmed(), c.ReasonText, c.Hinweis);
    }
    QString error;
    if (!writeCandidateList(file, listed, error)) {
        showMessage(MsgKind::Error,
                    QStringLiteral("Die Liste \"%1\" konnte nicht geschrieben werden: %2").arg(file, error));
        return NotStarted;
    }
    // The last number is the difference of the two lists: 12 found and 9 listed give 3 that were
    // left out.
    out << QStringLiteral("%1 Vorschläge in \"%2\" geschrieben, %3 nicht umwandelbare nicht.\n")
               .arg(listed.size())
               .arg(file)
               .arg(found.size() - listed.size())
        << Qt::flush;
    // Here the code means that the file was written, even if candidates were refused or the list
    // is empty.
    return AllConverted;
}

// Takes back the saved conversion of party `party`: checks, reverts, and
// saves only with `commit`.
int revertConversion(TDMObjektAlsTolvane &module, int party, bool commit, QTextStream &out)
{
    ConversionJournal journal;
    const QString database = ConnectionModule->DB->DBName();
    QString error;
    // The entry is looked up by party ID together with the name of the connected database. Without
    // one the function ends before the module is asked to do anything.
    const std::optional<TConversionDetails> details = ConversionRevert::Load(journal, party, database, error);
    if (!details) {
        showMessage(MsgKind::Error, error);
        return SomeFailed;
    }
    std::optional<TConversionRecord> done;
    // The handler writes to a local variable by reference, so it must not fire after this function
    // has returned.
    module.OnConverted = [&done](const TConversionRecord &record) { done = record; };
    try {
        const TRevertCheck check = module.Reverter->Check(*details);
        out << ConversionRevert::describeLines(*details, check).join(u'\n') << u'\n' << Qt::flush;
        // When the check says no, RevertConversion is not called and a plain "done" outcome stands
        // in for its result. That is why the condition below asks check.Possible() again: the
        // outcome alone would look like success.
        const TConversionOutcome outcome =
            check.Possible() ? module.RevertConversion(*details) : TConversionOutcome::done();
        if (!check.Possible() || !outcome.Done) {
            showOutcomeMessages(outcome);
            // A failed attempt may already have ended the transaction, so it is rolled back only
            // if still active.
            if (module.Transaction->Active())
                module.Transaction->Rollback();
            return SomeFailed;
        }
        // A trial carries out the whole revert and only then drops it, so it meets the same
        // refusals as a real one up to the commit.
        if (commit)
            module.Transaction->Commit();
        else
            module.Transaction->Rollback();
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error,
                    (commit ? QStringLiteral("Die Zurücknahme konnte nicht gespeichert werden: ") : QString())
                        + QString::fromUtf8(e.what()));
        return NotStarted;
    }
    if (!commit) {
        out << QStringLiteral("Probelauf: die Zurücknahme wurde nicht gespeichert.\n") << Qt::flush;
        return AllConverted;
    }
    out << QStringLiteral("Die Zurücknahme wurde gespeichert.\n") << Qt::flush;
    // Written only after the commit, so the journal never names a revert that was not saved. If
    // writing fails the revert stays saved, hence a warning and an unchanged exit code.
    if (done && !journal.appendSaved({*done}))
        showMessage(MsgKind::Warning, journal.failureMessage());
    return AllConverted;
}

} // namespace

// Returns the hook that was set before, so a caller can put it back; an empty one switches it off.
// run() calls it once the modules are connected, before the first conversion or the revert, but
// not for a candidate search.
ModuleReadyHook setModuleReadyHook(ModuleReadyHook hook)
{
    return std::exchange(moduleReadyHook(), std::move(hook));
}

QString loginRefused()
{
    return QStringLiteral("Die Konfiguration enthält keine vollständige Anmeldung (Benutzer und Passwort); "
                          "ohne Fenster kann nicht danach gefragt werden.");
}

// The single definition behind both the parser and the usage text. parseArguments asks for the
// options by the same literal names, and the exit codes described at the end have to agree with
// what run() returns.
CommandLine commandLine()
{
    return CommandLine(
        QStringLiteral("tolvane-batch"),
        QStringLiteral("LISTE [--config NAME] [--import-config DATEI] [--commit] [--report DATEI]\n"
                       "       tolvane-batch --candidates DATEI [--config NAME]\n"
                       "       tolvane-batch --revert PARTEI [--config NAME] [--commit]"),
        QStringLiteral("Wandelt die Objekte einer Liste in Parteien um, Zeile für Zeile, ohne Fenster. "
                       "Ohne --commit ist es eine Probe: alles wird am Ende zurückgenommen."),
        {QCommandLineOption(QStringLiteral("config"),
                            QStringLiteral("Die eingetragene Konfiguration NAME (nötig, wenn mehrere "
                                           "eingetragen sind)."),
                            QStringLiteral("NAME")),
         QCommandLineOption(QStringLiteral("import-config"),
                            QStringLiteral("Importkonfiguration für die Spaltennamen und Werte der Liste."),
                            QStringLiteral("DATEI")),
         QCommandLineOption(QStringLiteral("commit"), QStringLiteral("Speichert die Umwandlungen.")),
         QCommandLineOption(
             QStringLiteral("candidates"),
             QStringLiteral("Schreibt die Kandidaten (Objekte, die Parteien eines anderen sein "
                            "sollten) als Liste in DATEI und wandelt nichts um."),
             QStringLiteral("DATEI")),
         QCommandLineOption(
             QStringLiteral("revert"),
             QStringLiteral("Nimmt die gespeicherte Umwandlung zurück, die die Partei mit der ID PARTEI "
                            "angelegt hat (Spalte \"Partei-ID\" im Umwandlungsjournal); ohne --commit "
                            "eine Probe."),
             QStringLiteral("PARTEI")),
         QCommandLineOption(QStringLiteral("report"),
                            QStringLiteral("Schreibt den Bericht als CSV-Datei (Windows-1252, CR LF)."),
                            QStringLiteral("DATEI"))},
        {{QStringLiteral("LISTE"), QStringLiteral("CSV-Datei mit den Spalten QUELLE;ZIEL;TUER;STIEGE;"
                                                  "GESCHOSS;LFDNR.")}},
        QStringLiteral(
            "  0  Alle Zeilen wurden umgewandelt (--revert: die Umwandlung wurde zurückgenommen).\n"
            "  1  Einige Zeilen sind fehlgeschlagen (--revert: die Zurücknahme wurde abgelehnt).\n"
            "  2  Nicht gestartet oder abgebrochen (auch ein falscher Aufruf).\n"));
}

QString usage() { return commandLine().usage(); }

// Expects the arguments without the program name. On failure it returns nothing and leaves in
// `error` a text that ends with the usage. On success at most one of Revert, Candidates and List
// is filled, and run() chooses its job by that.
std::optional<Arguments> parseArguments(const QStringList &arguments, QString &error)
{
    CommandLine line = commandLine();
    // Qt's parser takes the first element for the program name, so one is put in front; otherwise
    // the first real argument would be lost.
    if (!line.parse(QStringList{QStringLiteral("tolvane-batch")} + arguments)) {
        error = line.error() + u'\n' + usage();
        return std::nullopt;
    }
    Arguments result;
    result.Help = line.helpRequested();
    result.Version = line.versionRequested();
    // Returns before the checks below, so --help works without a list. The caller has to look at
    // Help and Version first, as List may be empty then.
    if (result.Help || result.Version)
        return result;
    const QCommandLineParser &parser = line.parser();
    QString revert;
    const std::pair<QString, QString *> values[] = {{QStringLiteral("revert"), &revert},
                                                    {QStringLiteral("config"), &result.ConfigName},
                                                    {QStringLiteral("import-config"), &result.ImportConfig},
                                                    {QStringLiteral("report"), &result.ReportFile},
                                                    {QStringLiteral("candidates"), &result.Candidates}};
    for (const auto &[name, value] : values) {
        *value = parser.value(name);
        // An absent option also yields an empty value, and run() reads empty as "not given".
        // Without this check "--report=" would be dropped silently instead of refused.
        if (parser.isSet(name) && value->isEmpty()) {
            error = QStringLiteral("Die Option \"--%1\" braucht einen Wert.\n").arg(name) + usage();
            return std::nullopt;
        }
    }
    result.Commit = parser.isSet(QStringLiteral("commit"));
    const QStringList lists = parser.positionalArguments();
    if (lists.size() > 1) {
        error = QStringLiteral("Nur eine Liste kann angegeben werden.\n") + usage();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("revert"))) {
        bool isNumber = false;
        result.Revert = revert.trimmed().toInt(&isNumber);
        // Zero is refused because Revert == 0 means "no revert" to run(). So " 42 " is accepted as
        // 42, while "0", "-3", "12a" and numbers too large for an int are not.
        if (!isNumber || result.Revert <= 0) {
            error = QStringLiteral("--revert braucht die Partei-ID des Eintrags im Umwandlungsjournal, "
                                   "nicht \"%1\".\n")
                        .arg(revert)
                    + usage();
            return std::nullopt;
        }
        // Only --config and --commit go together with --revert; options that belong to a list are
        // refused rather than ignored.
        if (!lists.isEmpty() || !result.Candidates.isEmpty() || !result.ImportConfig.isEmpty()
            || !result.ReportFile.isEmpty()) {
            error = QStringLiteral("--revert nimmt eine Umwandlung zurück und wandelt keine Liste um.\n")
                    + usage();
            return std::nullopt;
        }
        return result;
    }
    if (!result.Candidates.isEmpty()) {
        // The search converts nothing, so a --commit beside it is a contradiction and is refused.
        if (!lists.isEmpty() || result.Commit) {
            error = QStringLiteral("--candidates schreibt eine Liste und wandelt nichts um.\n") + usage();
            return std::nullopt;
        }
        return result;
    }
    // An empty argument, for example from an unset shell variable in quotes, counts as no list.
    if (lists.isEmpty() || lists.first().isEmpty()) {
        error = QStringLiteral("Keine Liste angegeben.\n") + usage();
        return std::nullopt;
    }
    result.List = lists.first();
    return result;
}

// Writes the CSV header at once, so `csv` must already be open; null means terminal only. The
// stream and the device are not owned and have to outlive the report.
Report::Report(QTextStream &out, QIODevice *csv)
    : m_out(out)
    , m_csv(csv)
{
    QStringList header = ListRow::reportColumns();
    header << countColumns();
    writeCsv(header);
}

// The result of the write is not looked at here: QSaveFile remembers a write error and its
// commit() then fails, which run() reports.
void Report::writeCsv(const QStringList &fields)
{
    if (m_csv)
        m_csv->write(CodePage::toAnsi(csvLine(fields)));
}

// Takes each row once, converted or not: it updates the totals, prints one line and writes one CSV
// line. Only converted rows add to the summed counts.
void Report::add(const ListRow &row)
{
    if (row.Converted) {
        ++m_totals.Good;
        m_totals.Counts += row.Counts;
    } else {
        ++m_totals.Failed;
    }

    // Both names are filled in by one arg() call, so a "%2" inside the first is not taken for a
    // placeholder.
    QString text = QStringLiteral("Zeile %1: %2 -> %3: ").arg(row.Line).arg(row.Quelle, row.Ziel);
    if (!row.Converted) {
        text += QStringLiteral("FEHLER: ") + row.Message;
    } else {
        // Door and running number are named even when empty, staircase and floor only when filled,
        // for example "Tür 3, Stiege 2, LfdNr 1".
        QStringList place{QStringLiteral("Tür ") + row.Tuer};
        if (!row.Stiege.isEmpty())
            place << QStringLiteral("Stiege ") + row.Stiege;
        if (!row.Geschoss.isEmpty())
            place << QStringLiteral("Geschoss ") + row.Geschoss;
        place << QStringLiteral("LfdNr ") + row.LfdNr;
        text += QStringLiteral("Partei %1 (%2)").arg(row.PartyID).arg(place.join(QStringLiteral(", ")));
        QStringList moved;
        // The terminal line leaves out counts of zero; the CSV line below carries them all, so
        // that its fields stay under their headings.
        for (int i = 0; i < countColumns().size(); ++i)
            if (countText(row.Counts, i) != QStringLiteral("0"))
                moved << countColumns()[i] + u' ' + countText(row.Counts, i);
        if (!moved.isEmpty())
            text += QStringLiteral("; ") + moved.join(QStringLiteral(", "));
    }
    m_out << text << u'\n' << Qt::flush;

    QStringList fields = row.reportFields();
    for (int i = 0; i < countColumns().size(); ++i)
        fields << countText(row.Counts, i);
    writeCsv(fields);
}

// Call it once, after the transaction has ended, since `end` states what became of the rows. The
// totals tell what was converted during the run, even when nothing was saved.
void Report::finish(RunEnd end)
{
    const Totals &t = m_totals;
    QStringList sums;
    // "Summe" and eight empty fields fill the columns before the counts. These nine have to match
    // the number of ListRow::reportColumns(), or the sums slip under the wrong headings.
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

// Whatever can refuse the run as a whole comes before the first conversion: the report path, the
// list, the configuration, the connection, the transaction and the spool. The order of the locals
// matters too, because every early return relies on their destructors.
int run(const Arguments &arguments, QTextStream &out, QTextStream *progress)
{
    // The finished report replaces its file: never one the run reads.
    for (const QString &input : {arguments.List, arguments.ImportConfig}) {
        if (!input.isEmpty() && !arguments.ReportFile.isEmpty() && sameFile(input, arguments.ReportFile)) {
            showMessage(MsgKind::Error,
                        QStringLiteral("Der Bericht \"%1\" würde die Eingabedatei \"%2\" ersetzen; bitte "
                                       "geben Sie für den Bericht eine andere Datei an.")
                            .arg(arguments.ReportFile, input));
            return NotStarted;
        }
    }
    // The whole list is read once before anything is converted: bad input
    // changes nothing.
    qsizetype rowCount = 0;
    try {
        // The other two jobs have no list, so rowCount stays 0 for them. It serves only the
        // progress display.
        if (arguments.Candidates.isEmpty() && arguments.Revert == 0)
            rowCount = checkList(arguments.List, arguments.ImportConfig);
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }
    // The report file appears whole when the run is over, never half written.
    QSaveFile reportFile(arguments.ReportFile);
    // The last line of the message tells what became of the conversions. That matters because
    // NotStarted is returned even when the rows were already saved and only the report failed.
    const auto reportFailed = [&](const QString &reason, RunEnd end) {
        showMessage(MsgKind::Error,
                    QStringLiteral("Der Bericht \"%1\" konnte nicht geschrieben werden: %2\n%3")
                        .arg(arguments.ReportFile, reason, runText(end)));
        return NotStarted;
    };
    // Nothing has been converted yet, hence the Trial text. Until commit() the data goes to a
    // temporary file, so any return before that leaves an existing report as it was.
    if (!arguments.ReportFile.isEmpty() && !reportFile.open(QIODevice::WriteOnly))
        return reportFailed(reportFile.errorString(), RunEnd::Trial);

    // Where the program would ask (login, configuration, federal state) the
    // empty seams refuse with a message.
    ConfigName = arguments.ConfigName;
    // Several configurations and none named: the refusal ends the run before
    // any connection, never one to whatever the program folder names.
    if (!SettleConfiguration())
        return NotStarted;
    // Puts the earlier login prompt back on every way out of run(). Being declared before the
    // modules, it does so only after they are closed.
    struct LoginSeam
    {
        LoginPrompt previous = setLoginPrompt([](const LoginRequest &) -> std::optional<LoginAnswer> {
            showMessage(MsgKind::Error, loginRefused());
            return std::nullopt;
        });
        ~LoginSeam() { setLoginPrompt(previous); }
    } loginSeam;
    // Declared before `work`, so on an early return the guard is destroyed first and rolls back
    // while the module and its connection still exist.
    Modules modules;
    try {
        modules.mm = std::make_unique<TMMTarvelo>();
        modules.errorHandling.reset(TDMFIBVater::Create<TDMErrorHandling>());
        modules.errorHandling->SetLogFolder(programDataFolder());
        modules.dm.reset(TDMDBBasis::Create<TDM>());
        if (modules.dm->StartFailed || !modules.dm->DB->Connected())
            return NotStarted;
        // The conversion module gets plain pointers to the other three; `modules` keeps the
        // ownership and frees this one first.
        modules.conversion.reset(TDMFIBVater::createWith<TDMObjektAlsTolvane>(
            {modules.dm.get(), modules.errorHandling.get(), modules.mm.get()}));
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }

    TDMObjektAlsTolvane &module = *modules.conversion;
    if (!arguments.Candidates.isEmpty())
        return writeCandidates(module, arguments.Candidates, out);
    if (arguments.Revert > 0) {
        module.SetUndoable(false);
        // Called after SetUndoable, so the hook sees the module as the run will use it and has the
        // last word on its settings.
        if (moduleReadyHook())
            moduleReadyHook()(module);
        return revertConversion(module, arguments.Revert, arguments.Commit, out);
    }
    module.SetUndoable(false);
    if (moduleReadyHook())
        moduleReadyHook()(module);
    // A run that ends before its end takes back what it converted.
    std::optional<QXTransactionGuard> work;
    try {
        // The optional lets a failing start be caught here while the guard itself lives on until
        // run() returns.
        work.emplace(*module.Transaction);
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        return NotStarted;
    }
    // What is converted goes to the journal once it is saved; until then it
    // waits on disk, not in memory.
    ConversionSpool spool;
    if (arguments.Commit) {
        // Opened before the first row, so a spool that cannot be written ends the run while there
        // is nothing to take back. A trial needs none, as nothing of it reaches the journal.
        if (!spool.open()) {
            showMessage(MsgKind::Error, spool.failureMessage());
            return NotStarted;
        }
        module.OnConverted = [&spool](const TConversionRecord &record) { spool.add(record); };
    }
    Report report(out, arguments.ReportFile.isEmpty() ? nullptr : &reportFile);
    // Ends the run early. The progress line is closed first, so that the message does not land
    // behind it. finish() and the report's commit() are skipped, so no report file appears, and
    // the guard rolls the rows back.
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
        for (ListRow row; reader.next(row);) {
            // Asked only between rows, so a row in progress is finished first. A signal during the
            // last row no longer stops the run, because next() then ends the loop.
            if (interruptRequested())
                return stop(QStringLiteral("Abgebrochen: es wurde nichts gespeichert."));
            convertListRow(module, row);
            // A failed row is counted and the loop goes on. Adding it before the test below makes
            // sure that the row that lost the transaction is still named on the terminal.
            report.add(row);
            // A conversion that could not be undone by itself took the whole
            // transaction and the rows before it along.
            if (row.Outcome.TransactionLost)
                return stop(QStringLiteral("Zeile %1: %2 Abgebrochen: es wurde nichts gespeichert.")
                                .arg(row.Line)
                                .arg(row.Message));
            // Raised before the estimate, which divides by it.
            ++done;
            if (progress) {
                // The remaining time is the average per row so far times the rows left: 10 of 50
                // rows in 20000 ms give 20000 * 40 / 10 = 80000 ms, shown as "1:20". The lower
                // bound of 0 covers a list that has grown since it was counted.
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
        // The spool is flushed before this point: after the commit a lost record could no longer
        // be answered by a rollback.
        if (arguments.Commit && module.Transaction->Active())
            work->commit();
        else if (module.Transaction->Active())
            module.Transaction->Rollback();
    } catch (const std::exception &e) {
        // Unlike an aborted run, this one has gone through all its rows, so the report is
        // completed and its file kept, with the note that nothing was saved.
        report.finish(RunEnd::NotSaved);
        showMessage(MsgKind::Error, QStringLiteral("Die Umwandlungen konnten nicht gespeichert werden: ")
                                        + QString::fromUtf8(e.what()));
        if (!arguments.ReportFile.isEmpty() && !reportFile.commit())
            reportFailed(reportFile.errorString(), RunEnd::NotSaved);
        return NotStarted;
    }
    // What was committed stays saved whatever closing the module says.
    try {
        // Closed here rather than left to the destructor of Modules, so that the message can say
        // whether the rows were saved. An error does not change the exit code.
        module.close();
    } catch (const std::exception &e) {
        showMessage(MsgKind::Error,
                    (arguments.Commit ? QStringLiteral("Die umgewandelten Zeilen wurden gespeichert, ")
                                      : QStringLiteral("Die Umwandlungen wurden zurückgenommen, "))
                        + QStringLiteral("aber beim Beenden der Umwandlung trat ein Fehler auf:\n")
                        + QString::fromUtf8(e.what()));
    }
    ConversionJournal journal;
    // The records move to the journal only now that their rows are committed. A failure is a
    // warning, because the rows stay saved.
    if (arguments.Commit && !spool.appendSaved(journal))
        showMessage(MsgKind::Warning, spool.failureMessage());
    report.finish(end);
    if (!arguments.ReportFile.isEmpty() && !reportFile.commit())
        return reportFailed(reportFile.errorString(), end);
    // Only failed rows count here, so a trial without any returns the same code as a saved run.
    return report.totals().Failed == 0 ? AllConverted : SomeFailed;
}

// Both signals do no more than raise the flag, so run() leaves its loop between two rows and
// everything is rolled back in order.
void installInterruptHandlers()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // Otherwise the client library ends the connections under the running
    // row, from a thread of its own: the flag alone ends the run.
    qx::FbClient::keepConnectionsOnSignals();
}

bool interruptRequested() { return interrupted != 0; }

// Does the same as a signal, for callers within the process; there is no way to withdraw the
// request.
void requestInterrupt() { interrupted = 1; }

} // namespace batch
