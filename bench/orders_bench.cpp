// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Benchmarks of the orders window with a large order file: loading it into the grid, scrolling
// and repainting the grid, sorting by client name, and saving the table back; and a start-up
// with a day's journal of changes against one without.
// usage: orders_bench [--orders=N] [Google Benchmark flags]; N defaults to 1,000,000.
#include "core/orderfile.h"
#include "dayjournal.h"
#include "unit2.h"
#include "widgets/application.h"

#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace {

std::size_t orders = 1'000'000;
std::unique_ptr<QTemporaryDir> folder;

// Orders made up from a fixed seed: names of Cyrillic and Latin syllables in mixed case, table
// numbers 1 to 10, dishes from the menu.
class MadeUpOrders : public core::RowSource {
public:
    explicit MadeUpOrders(std::size_t n) : names_(n) {
        static const char* const syllables[] = {"ан", "на", "Бо", "рис", "Ив", "ан", "ве", "ра",
                                                "Ol", "ga", "pe", "tr",  "Ёж", "ик", "ma", "ry"};
        std::mt19937 rng(2024);
        for (std::string& name : names_) {
            const int parts = 2 + static_cast<int>(rng() % 6);
            for (int k = 0; k < parts; ++k)
                name += syllables[rng() % std::size(syllables)];
            if (rng() % 3 == 0)
                name += ' ' + std::to_string(rng() % 1000);
        }
    }
    std::size_t rowCount() const override { return names_.size(); }
    std::string_view cell(std::size_t row, int column) const override {
        static const char* const dishes[] = {
            "Чизкейк",    "Сендвич",    "Кофе с моло", "Чай с сахар", "Чай без сах",
            "Крепкий ко", "Зелёный ча", "Бутерброд ",  "Десерт с ма", "Бутерброд "};
        static const std::array<std::string, 10> numbers = {"1", "2", "3", "4", "5",
                                                            "6", "7", "8", "9", "10"};
        switch (column) {
        case 0:
            return names_[row];
        case 1:
            return numbers[row % 10];
        default:
            return dishes[(row * 7) % 10];
        }
    }

private:
    std::vector<std::string> names_;
};

// A hidden orders window as start-up makes it, its program directory the benchmark's folder.
std::unique_ptr<TMain> makeWindow(const QTemporaryDir& in = *folder) {
    auto m = std::make_unique<TMain>();
    m->SG->SetFontHeight(16);
    ADRES = in.path().toStdString() + "/";
    m->SG->SetColWidths(0, 260);
    m->SG->SetColWidths(1, 70);
    m->SG->SetColWidths(2, 170);
    return m;
}

// Shows the window and waits until it can be painted.
void showExposed(TMain& m) {
    m.show();
    for (int k = 0; k < 1000 && !(m.windowHandle() && m.windowHandle()->isExposed()); ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// Counts the cells painted, to show that a repaint painted.
struct CellCounter {
    explicit CellCounter(TMain& m) {
        QObject::connect(m.SG, &widgets::TStringGrid::OnDrawCell, m.SG, [this] { ++cells; });
    }
    std::int64_t cells = 0;
};

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = makeWindow();
        state.ResumeTiming();
        m->LoadOrders();
        state.PauseTiming();
        if (static_cast<std::size_t>(m->SG->RowCount() - 1) != orders)
            state.SkipWithError("not every order was loaded");
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(orders));
}

// One repaint of the visible table at a place chosen at random, as when the user drags the
// scroll bar's slider.
void BM_ScrollAndRepaint(benchmark::State& state) {
    auto m = makeWindow();
    m->LoadOrders();
    showExposed(*m);
    CellCounter counter(*m);
    QScrollBar* bar = m->SG->verticalScrollBar();
    std::mt19937 rng(1);
    for (auto _ : state) {
        bar->setValue(static_cast<int>(rng() % static_cast<unsigned>(bar->maximum() + 1)));
        m->SG->viewport()->repaint();
    }
    state.counters["cells_per_repaint"] =
        static_cast<double>(counter.cells) / static_cast<double>(state.iterations());
}

// Page Down from the top, each step moving the focused cell and repainting.
void BM_PageDown(benchmark::State& state) {
    auto m = makeWindow();
    m->LoadOrders();
    showExposed(*m);
    m->SG->setFocus();
    CellCounter counter(*m);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(m->SG, &press);
        m->SG->viewport()->repaint();
    }
    state.counters["cells_per_repaint"] =
        static_cast<double>(counter.cells) / static_cast<double>(state.iterations());
    state.counters["row_reached"] = m->SG->Row();
}

void BM_Sort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = makeWindow();
        m->LoadOrders();
        state.ResumeTiming();
        m->bSort->click();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(orders));
}

void BM_Save(benchmark::State& state) {
    auto m = makeWindow();
    m->LoadOrders();
    for (auto _ : state)
        m->SaveOrders();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(orders) * 143);
}

// The same save once the rows have been sorted, and so lie scattered in memory.
void BM_SaveAfterSort(benchmark::State& state) {
    auto m = makeWindow();
    m->LoadOrders();
    m->bSort->click();
    for (auto _ : state)
        m->SaveOrders();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(orders) * 143);
}

// A day's orders: a file of 10,000, then 1,000 adds, 100 deletes and 20 sorts journaled against
// it; beside it the same file without a journal.
constexpr std::size_t DayOrders = 10'000;
std::unique_ptr<QTemporaryDir> dayWithJournal, dayWithout;
std::size_t dayRowsAfter = 0;

void makeDay() {
    dayWithJournal = std::make_unique<QTemporaryDir>();
    dayWithout = std::make_unique<QTemporaryDir>();
    const MadeUpOrders made(DayOrders + 1000);
    std::vector<std::array<std::string, 3>> rows;
    for (std::size_t r = 0; r < DayOrders + 1000; ++r)
        rows.push_back({std::string(made.cell(r, 0)), std::string(made.cell(r, 1)),
                        std::string(made.cell(r, 2))});
    dayRowsAfter = dayjournal::make(dayWithJournal->path().toStdString() + "/nomers.dat", rows,
                                    DayOrders, false);
    dayjournal::make(dayWithout->path().toStdString() + "/nomers.dat", rows, DayOrders, true);
}

// The orders window's start-up part: the load, then the replay of what the journal holds.
void startDay(benchmark::State& state, const QTemporaryDir& in, std::size_t rows) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = makeWindow(in);
        state.ResumeTiming();
        m->LoadOrders();
        m->ReplayJournal();
        state.PauseTiming();
        if (static_cast<std::size_t>(m->SG->RowCount() - 1) != rows)
            state.SkipWithError("not the day's table");
        m.reset();
        state.ResumeTiming();
    }
}
void BM_StartDayWithJournal(benchmark::State& state) {
    startDay(state, *dayWithJournal, dayRowsAfter);
}
void BM_StartDayWithoutJournal(benchmark::State& state) {
    startDay(state, *dayWithout, DayOrders);
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartDayWithJournal)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_StartDayWithoutJournal)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ScrollAndRepaint)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveAfterSort)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Our own flag first, out of the way of Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--orders=", 9) == 0)
            orders = static_cast<std::size_t>(std::strtoull(argv[i] + 9, nullptr, 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    widgets::TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return 1;
    core::saveOrders(folder->path().toStdString() + "/nomers.dat", MadeUpOrders(orders));
    benchmark::AddCustomContext("orders", std::to_string(orders));

    makeDay();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    dayWithJournal.reset();
    dayWithout.reset();
    return 0;
}
