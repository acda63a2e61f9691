// Benchmarks of the program's pieces, each beside a reference that does the
// same work bare. Needs FIREBIRD pointing at the project's config/firebird
// (set here when missing).
#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QFile::encodeName(QStringLiteral(TOLVANE_SOURCE_DIR "/config/firebird")));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
