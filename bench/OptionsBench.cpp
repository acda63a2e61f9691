// The options store's reverse mapping and integer conversion beside the bare
// work they stand for: a copy out of an array of texts and QString::toInt.
#include "options/Options.h"

#include <QString>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Steps through the numbers 1 to 256 in turn, so the time is an average over that range and not
// the cost of one repeated number.
void BM_GetOptionName(benchmark::State &state)
{
    int number = 0;
    for (auto _ : state) {
        // Wraps without a branch: 0 gives 1, 255 gives 256, and 256 gives 1 again.
        number = number % 256 + 1;
        benchmark::DoNotOptimize(GetOptionName(number));
    }
}
BENCHMARK(BM_GetOptionName);

void BM_GetOptionName_ReferenceArrayCopy(benchmark::State &state)
{
    // 257 slots keep index 256, the highest that number reaches, inside the array; slots 0 and 256
    // stay null strings.
    std::array<QString, 257> names;
    for (int i = 1; i < 256; ++i)
        names[i] = QStringLiteral("OPTION_%1").arg(i);
    int number = 0;
    for (auto _ : state) {
        number = number % 256 + 1;
        // The copy shares the text's data and only raises its reference count; no characters are
        // copied.
        benchmark::DoNotOptimize(QString(names[number]));
    }
}
BENCHMARK(BM_GetOptionName_ReferenceArrayCopy);

void BM_OptionAsInteger_Text(benchmark::State &state)
{
    const QVariant value(QStringLiteral("2024"));
    for (auto _ : state)
        benchmark::DoNotOptimize(OptionAsInteger(value));
}
BENCHMARK(BM_OptionAsInteger_Text);

void BM_OptionAsInteger_Integer(benchmark::State &state)
{
    const QVariant value(2024);
    for (auto _ : state)
        benchmark::DoNotOptimize(OptionAsInteger(value));
}
BENCHMARK(BM_OptionAsInteger_Integer);

void BM_OptionAsInteger_ReferenceToInt(benchmark::State &state)
{
    const QVariant value(QStringLiteral("2024"));
    // toString() on a variant holding a QString parses nothing, so the digits are read once, in
    // toInt().
    for (auto _ : state)
        benchmark::DoNotOptimize(value.toString().toInt());
}
BENCHMARK(BM_OptionAsInteger_ReferenceToInt);

void BM_GetOptionNumber(benchmark::State &state)
{
    // Built before the loop so that only the lookup is timed.
    const QString key = QStringLiteral("REP_BUCHUNGSJOURNAL");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetOptionNumber(key));
}
BENCHMARK(BM_GetOptionNumber);

} // namespace
