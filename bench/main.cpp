// Benchmarks of the program's pieces, each beside a reference that does the
// same work bare. Needs FIREBIRD pointing at the project's config/firebird
// (set here when missing). Widgets run on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

// StartupBench.cpp: the program as a process of its own.
int windowProcessMain(const QString &database);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QFile::encodeName(QStringLiteral(TOLVANE_SOURCE_DIR "/config/firebird")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PROGRAM"))
        return windowProcessMain(qEnvironmentVariable("TOLVANE_BENCH_PROGRAM"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
