// Reading a 100 MB separator-delimited list field by field through the CSV
// stream, beside a bare scan of the same file for its line ends (memchr over
// the bytes). Both sides read the file from disk (the page cache, after the
// first round) in every iteration; the *InMemory pair leaves the file read out.
//
// The list is written once into a temporary folder: a header and rows of eight
// columns as a customer's list has them (object numbers, door, staircase,
// floor, running number, name, address), Windows-1252, CR LF, every tenth row
// with a quoted field holding the separator.
#include "textfiles/UnitQXStreams.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace {

constexpr qint64 kListSize = 100'000'000;

const QString &listPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("liste.csv"));
        QByteArray bytes = "QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR;NAME;ADRESSE\r\n";
        std::mt19937 random(11);
        const char *const names[] = {"M\xfcller",
                                     "Gruber",
                                     "Huber",
                                     "Wagner",
                                     "P\xf6tzl",
                                     "Stra\xdf"
                                     "er"};
        const char *const streets[] = {"Hauptstra\xdf"
                                       "e",
                                       "Bahnhofgasse", "Am Anger", "Kirchenplatz"};
        while (bytes.size() < kListSize) {
            const unsigned n = random();
            bytes += QByteArray::number(100000 + n % 900000) + ';' + QByteArray::number(200000 + n % 700000)
                     + ';' + QByteArray::number(n % 40) + ';' + QByteArray::number(n % 3) + ';'
                     + QByteArray::number(n % 9) + ';' + QByteArray::number(n % 99) + ';' + names[n % 6] + ' '
                     + names[(n >> 8) % 6] + ';';
            if (n % 10 == 0)
                bytes +=
                    QByteArray("\"") + streets[n % 4] + ' ' + QByteArray::number(n % 200) + "; Top 3\"\r\n";
            else
                bytes += QByteArray(streets[n % 4]) + ' ' + QByteArray::number(n % 200) + "\r\n";
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write the list");
        return file;
    }();
    return path;
}

QByteArray readList()
{
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the list");
    return file.readAll();
}

qint64 readFields(TQXCSVFileStream &stream)
{
    qint64 characters = 0;
    const int count = int(stream.FieldNames().size());
    for (stream.First(); !stream.Eof(); stream.Next()) {
        for (int i = 0; i < count; ++i)
            characters += stream.GetFieldText(i).size();
    }
    return characters;
}

qint64 countLineEnds(const QByteArray &bytes)
{
    qint64 lines = 0;
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while (const void *hit = std::memchr(p, '\n', end - p)) {
        ++lines;
        p = static_cast<const char *>(hit) + 1;
    }
    return lines;
}

void BM_CsvFieldByField(benchmark::State &state)
{
    const qint64 size = QFile(listPath()).size();
    for (auto _ : state) {
        TQXCSVFileStream stream;
        stream.LoadFromFile(listPath());
        benchmark::DoNotOptimize(readFields(stream));
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CsvFieldByField)->Unit(benchmark::kMillisecond);

// The same file read piece by piece, as the list import reads it.
void BM_CsvFieldByFieldStreamed(benchmark::State &state)
{
    const qint64 size = QFile(listPath()).size();
    for (auto _ : state) {
        TQXCSVFileStream stream;
        stream.StreamFromFile(listPath());
        benchmark::DoNotOptimize(readFields(stream));
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CsvFieldByFieldStreamed)->Unit(benchmark::kMillisecond);

void BM_MemchrLineEnds(benchmark::State &state)
{
    const qint64 size = QFile(listPath()).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(countLineEnds(readList()));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemchrLineEnds)->Unit(benchmark::kMillisecond);

void BM_CsvFieldByFieldInMemory(benchmark::State &state)
{
    const QByteArray bytes = readList();
    for (auto _ : state) {
        TQXCSVFileStream stream;
        stream.LoadFromData(bytes);
        benchmark::DoNotOptimize(readFields(stream));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CsvFieldByFieldInMemory)->Unit(benchmark::kMillisecond);

void BM_MemchrLineEndsInMemory(benchmark::State &state)
{
    const QByteArray bytes = readList();
    for (auto _ : state)
        benchmark::DoNotOptimize(countLineEnds(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_MemchrLineEndsInMemory)->Unit(benchmark::kMillisecond);

} // namespace
