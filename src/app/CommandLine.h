#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// A program's command line: Qt's parser with the options every program of
// the project has (-h/--help, -v/--version), German messages, and a help text
// that lists the options, the arguments and the exit statuses.
class CommandLine
{
public:
    struct Argument
    {
        QString name;
        QString description;
    };

    // `synopsis` follows the program name in the help's first line.
    CommandLine(QString program, QString synopsis, QString description, QList<QCommandLineOption> options,
                QList<Argument> arguments, QString exitStatuses);

    // Parses the command line (program name first). False with error() set
    // for an unknown option, a missing value or a value given to a switch.
    bool parse(const QStringList &arguments);
    QString error() const { return m_error; }

    bool helpRequested() const;
    bool versionRequested() const;

    const QCommandLineParser &parser() const { return m_parser; }

    QString helpText() const;
    // "tolvane 0.1"
    QString versionText() const;
    // The first line of the help: how the program is called.
    QString usage() const;

    // The exit status of a command line that cannot be run.
    static constexpr int BadCommandLine = 2;

private:
    QString m_program;
    QString m_synopsis;
    QString m_description;
    QList<QCommandLineOption> m_options;
    QList<Argument> m_arguments;
    QString m_exitStatuses;
    QCommandLineParser m_parser;
    QString m_error;
};

// The version of the programs, from the project.
QString tolvaneVersion();

// The converter program's command line:
//     tolvane [KONFIGURATION] [--config NAME]
CommandLine programCommandLine();
// The configuration that a parsed command line of the program names:
// --config, else the first argument, without surrounding blanks and control
// characters; empty when none.
QString configNameOf(const CommandLine &commandLine);

// The exit statuses of the converter program.
enum ProgramExitStatus { ProgramEnded = 0, ProgramNotStarted = 2 };
