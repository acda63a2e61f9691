#pragma once

#include "app/CommandLine.h"
#include "conversion/ConversionList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class TDMObjektAlsTolvane;

// tolvane-batch: converts a list of objects into parties in one run.
//
//     tolvane-batch LIST [--config NAME] [--import-config FILE] [--commit] [--report FILE]
//     tolvane-batch --candidates FILE [--config NAME]
//     tolvane-batch --revert PARTY [--config NAME] [--commit]
//     tolvane-batch --help | --version
//
// It starts like the program (configuration, login, options, error handling,
// the conversion module) without windows, reads the whole list once to refuse
// bad input, then reads it again and converts row by row in the module's
// transaction, each row under its own savepoint, reporting each row as it is
// done. Without --commit everything is rolled back at the end. Memory does
// not grow with the number of rows. With --candidates it converts nothing and
// writes the objects that should be parties of another as such a list. With
// --revert it takes back the saved conversion that made the party (its entry
// in the journal), a trial without --commit like every run.

namespace batch {

// Exit statuses of the tool.
enum ExitStatus { AllConverted = 0, SomeFailed = 1, NotStarted = 2 };

struct Arguments
{
    QString List;
    QString ConfigName;
    QString ImportConfig;
    QString ReportFile;
    // Where the candidate search writes its list (no list is converted then).
    QString Candidates;
    // The party whose conversion is taken back (0: none).
    int Revert = 0;
    bool Commit = false;
    // --help or --version: nothing else is read.
    bool Help = false;
    bool Version = false;
};

// The tool's command line: options, help and exit statuses.
CommandLine commandLine();
// The command line without the program name; nullopt with `error` set for
// an unknown option, a missing value or a missing or second list.
std::optional<Arguments> parseArguments(const QStringList &arguments, QString &error);
QString usage();

// The run's totals.
struct Totals
{
    TConversionCounts Counts;
    int Good = 0;
    int Failed = 0;
};

// How a run ended, as the report's last line says it.
enum class RunEnd { Trial, Saved, NotSaved };

// The report, written row by row as the run goes: on the terminal (`out`)
// and, when given, as a CSV file for a spreadsheet program (semicolons,
// Windows-1252, CR LF). Only the totals are kept.
class Report
{
public:
    Report(QTextStream &out, QIODevice *csv);
    void add(const ListRow &row);
    // The totals and how the run ended.
    void finish(RunEnd end);
    const Totals &totals() const { return m_totals; }

private:
    void writeCsv(const QStringList &fields);

    QTextStream &m_out;
    QIODevice *m_csv;
    Totals m_totals;
};

// The whole tool: start-up, list, run, commit or roll back, report. Messages
// go through showMessage; the report goes to `out`, progress to `progress`
// when given. Returns the exit status.
int run(const Arguments &arguments, QTextStream &out, QTextStream *progress);

// Called with the conversion module once the start-up has made it, before the
// first row; a test prepares the module there. Returns the hook before.
using ModuleReadyHook = std::function<void(TDMObjektAlsTolvane &)>;
ModuleReadyHook setModuleReadyHook(ModuleReadyHook hook);

// Shown where the program would ask for the login.
QString loginRefused();

// Ctrl+C and SIGTERM end the run between two rows: everything is rolled back.
// Once the rows are done they no longer stop it: the run ends as it would.
void installInterruptHandlers();
bool interruptRequested();
void requestInterrupt();

} // namespace batch
