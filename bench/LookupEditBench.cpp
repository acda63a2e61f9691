// The lookup edit over the converter window's source list (100,000 objects):
// a typed character from the key event to the completed text and the moved
// dataset (compare with BM_Locate_TypeAhead_*, the dataset's own locate on
// the same list), and opening the drop-down grid.
//
// Memory: held_KiB is the heap in use after the drop-down opened the first
// time minus before, for a list of 1,000 and of 100,000 objects.
#include "BenchSupport.h"
#include "controls/QXLookupComponents.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A window with a lookup edit on the list, shown and focused.
struct LookupWindow
{
    LookupWindow(TQXDataSet *list, const QString &field)
    {
        source.SetDataSet(list);
        if (!list->Active())
            list->Open();
        auto *layout = new QVBoxLayout(&window);
        edit = new TQXLookupEdit(&window);
        edit->LookupField = field;
        edit->SetLookupSource(&source);
        edit->ColumnStrings = QStringList{QStringLiteral("NUMMER;80"), QStringLiteral("NAME1;200")};
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        edit->EditControl()->setFocus();
        QApplication::processEvents();
    }
    QWidget window;
    TQXDataSource source;
    TQXLookupEdit *edit;
};

void typeChar(QWidget *widget, QChar c)
{
    const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
}

// Partial keys of one to four characters from real rows, typed one character
// per iteration; a new key replaces the whole text. Each benchmark has a
// program of its own: none stays behind for the benchmarks after it.
void lookupTypeAhead(benchmark::State &state, const QString &fieldName)
{
    BenchProgram program;
    TQXDataSet *list = program.module->TAQuellListe;
    LookupWindow w(list, fieldName);
    TQXField *field = list->FieldByName(fieldName);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, list->RecordCount() - 1);
    QStringList keys;
    while (keys.size() < 1000) {
        list->SetRecNo(pick(random));
        const QString text = field->AsString().left(4).toLower();
        if (!text.isEmpty())
            keys << text;
    }
    TQXCustomEdit *edit = w.edit->EditControl();
    qsizetype key = 0;
    qsizetype at = 0;
    int completed = 0;
    for (auto _ : state) {
        if (at == 0)
            edit->selectAll();
        typeChar(edit, keys[key][at]);
        if (++at == keys[key].size()) {
            at = 0;
            key = (key + 1) % keys.size();
        }
        completed += field->AsString() == w.edit->Text();
    }
    state.counters["completed"] = benchmark::Counter(completed, benchmark::Counter::kAvgIterations);
}

void BM_LookupEdit_TypeAhead_NUMMER(benchmark::State &state)
{
    lookupTypeAhead(state, QStringLiteral("NUMMER"));
}
void BM_LookupEdit_TypeAhead_NAME1(benchmark::State &state)
{
    lookupTypeAhead(state, QStringLiteral("NAME1"));
}
BENCHMARK(BM_LookupEdit_TypeAhead_NUMMER)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupEdit_TypeAhead_NAME1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Opening (and closing) the drop-down grid on a list of state.range(0) objects.
void BM_LookupEdit_OpenDropDown(benchmark::State &state)
{
    BenchProgram program;
    TQXDataSet list;
    list.SetDatabase(program.connection.DB);
    list.SetTransaction(program.connection.Transaction);
    list.SetSelectSQL(
        QStringLiteral("SELECT FIRST %1 O.ID, O.NUMMER, O.SUCHCODE AS NAME1 FROM OBJEKT O ORDER BY O.NUMMER")
            .arg(state.range(0)));
    list.SetLoadToMem(true);
    LookupWindow w(&list, QStringLiteral("NUMMER"));
    const size_t before = heapInUse();
    w.edit->DropDown();
    const double held = static_cast<double>(heapInUse()) - static_cast<double>(before);
    w.edit->CloseUp(false);
    for (auto _ : state) {
        w.edit->DropDown();
        QApplication::processEvents();
        w.edit->CloseUp(false);
    }
    state.counters["rows"] = list.RecordCount();
    state.counters["held_KiB"] = held / 1024.0;
    list.Close();
}
BENCHMARK(BM_LookupEdit_OpenDropDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
