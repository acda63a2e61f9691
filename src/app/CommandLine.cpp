/*
 * Wraps Qt's command line parser: the constructor registers the options, parse() runs the parser
 * and puts its errors into German, and helpText() builds its option table from the same list that
 * was registered. parse() has to come before helpRequested(), versionRequested() and
 * configNameOf(), because these read what the parser found. At the end stand the converter
 * program's own command line and the rule that picks its configuration name.
 */
#include "app/CommandLine.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

#ifndef TOLVANE_VERSION
#error "TOLVANE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Zeigt diese Hilfe und endet."));
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Zeigt die Version und endet."));

// Joins the names as they are typed, one dash for a one-letter name and two for longer ones, then
// the value's name: "-h, --help" or "--config NAME".
QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" ") + option.valueName();
    return text;
}

// Two columns: the names, then the description.
QString table(const QList<std::pair<QString, QString>> &rows)
{
    // The widest name sets the column. With "-h, --help" (10) and "--config NAME" (13), names are
    // padded to 15, so after the two leading blanks both descriptions start at offset 17.
    qsizetype width = 0;
    for (const auto &row : rows)
        width = std::max(width, row.first.size());
    QString text;
    for (const auto &[name, description] : rows)
        text += QStringLiteral("  ") + name.leftJustified(width + 2) + description + u'\n';
    return text;
}

// Qt's parser says what went wrong in English; the programs speak German.
QString germanError(const QCommandLineParser &parser)
{
    // The parser hands out unknown names without their dashes, so these are put back by length.
    // Only the first unknown option is reported.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QStringLiteral("Unbekannte Option \"%1%2\".")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // These patterns rest on the exact wording of Qt's English messages. A text that matches
    // neither is returned as it is, so a different wording costs the translation but not the
    // message.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString text = parser.errorText();
    if (const auto match = missing.match(text); match.hasMatch())
        return QStringLiteral("Die Option \"%1\" braucht einen Wert.").arg(match.captured(1));
    if (const auto match = unexpected.match(text); match.hasMatch())
        return QStringLiteral("Die Option \"%1\" nimmt keinen Wert.").arg(match.captured(1));
    return text;
}

} // namespace

QString tolvaneVersion() { return QStringLiteral(TOLVANE_VERSION); }

CommandLine::CommandLine(QString program, QString synopsis, QString description,
                         QList<QCommandLineOption> options, QList<Argument> arguments, QString exitStatuses)
    : m_program(std::move(program))
    , m_synopsis(std::move(synopsis))
    , m_description(std::move(description))
    , m_options(std::move(options))
    , m_arguments(std::move(arguments))
    , m_exitStatuses(std::move(exitStatuses))
{
    // Prepending version first and help second puts help at the top of the list. Both must be in
    // before addOptions(), which registers the list with the parser.
    m_options.prepend(versionOption);
    m_options.prepend(helpOption);
    // With this mode "-config NAME" is read like "--config NAME" and not as a row of one-letter
    // options.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOptions(m_options);
    // The parser does not check how many arguments are given; a caller that needs exactly one has
    // to look at positionalArguments() itself.
    for (const Argument &argument : std::as_const(m_arguments))
        m_parser.addPositionalArgument(argument.name, argument.description);
}

bool CommandLine::parse(const QStringList &arguments)
{
    // Without this, an error from an earlier parse would still be there after a later one
    // succeeds.
    m_error.clear();
    if (m_parser.parse(arguments))
        return true;
    m_error = germanError(m_parser);
    return false;
}

bool CommandLine::helpRequested() const { return m_parser.isSet(helpOption); }

bool CommandLine::versionRequested() const { return m_parser.isSet(versionOption); }

QString CommandLine::usage() const { return QStringLiteral("Aufruf: %1 %2").arg(m_program, m_synopsis); }

QString CommandLine::versionText() const { return m_program + u' ' + tolvaneVersion(); }

QString CommandLine::helpText() const
{
    QString text = usage() + QStringLiteral("\n") + m_description + QStringLiteral("\n\nOptionen:\n");
    QList<std::pair<QString, QString>> rows;
    for (const QCommandLineOption &option : m_options)
        rows.append({optionNames(option), option.description()});
    text += table(rows);
    if (!m_arguments.isEmpty()) {
        rows.clear();
        for (const Argument &argument : m_arguments)
            rows.append({argument.name, argument.description});
        text += QStringLiteral("\nArgumente:\n") + table(rows);
    }
    return text + QStringLiteral("\nRückgabewerte:\n") + m_exitStatuses;
}

CommandLine programCommandLine()
{
    // The exit statuses arrive as finished text, so they go through table() here to get the same
    // two columns as the options and arguments.
    return CommandLine(
        QStringLiteral("tolvane"), QStringLiteral("[Optionen] [KONFIGURATION]"),
        QStringLiteral("Wandelt Objekte der Tarvelo-Datenbank in Parteien anderer Objekte um (Fenster "
                       "\"Objekte --> Parteien\")."),
        {QCommandLineOption(
            QStringLiteral("config"),
            QStringLiteral("Startet die eingetragene Konfiguration NAME (wie KONFIGURATION)."),
            QStringLiteral("NAME"))},
        {{QStringLiteral("KONFIGURATION"),
          QStringLiteral("Name einer eingetragenen Konfiguration; ohne ihn fragt das Programm, "
                         "wenn mehrere eingetragen sind.")}},
        table({{QStringLiteral("0"), QStringLiteral("Das Fenster wurde geschlossen.")},
               {QStringLiteral("2"), QStringLiteral("Nicht gestartet: falscher Aufruf, nichts eingerichtet, "
                                                    "Start oder Anmeldung gescheitert.")}}));
}

QString configNameOf(const CommandLine &commandLine)
{
    const QCommandLineParser &parser = commandLine.parser();
    QString name = parser.value(QStringLiteral("config"));
    // An empty value, as in "--config=", counts as not given and lets the first argument through.
    // The trimming comes later, so a value of blanks alone still wins over the argument and ends
    // as an empty name.
    if (name.isEmpty() && !parser.positionalArguments().isEmpty())
        name = parser.positionalArguments().constFirst();
    // Cuts every code up to the blank (0 to 32) from both ends. For two blanks, "Haupt" and a tab
    // (size 8), begin stops at 2 and end at 7, leaving 5 characters. If nothing remains, both meet
    // and the result is empty.
    qsizetype begin = 0, end = name.size();
    while (begin < end && name.at(begin) <= u' ')
        ++begin;
    while (end > begin && name.at(end - 1) <= u' ')
        --end;
    return name.mid(begin, end - begin);
}
