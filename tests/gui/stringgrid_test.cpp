// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The string grid on its own: cells keep their bytes, the current-row rules, block selection,
// bulk appends, fonts and row heights, and what the draw-cell hook is given.
#include "widgets/application.h"
#include "widgets/collation.h"
#include "widgets/gridmodel.h"
#include "widgets/stringgrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using widgets::TStringGrid;

namespace {

using Row = std::array<std::string, 3>;

std::unique_ptr<TStringGrid> makeGrid(int dataRows) {
    auto grid = std::make_unique<TStringGrid>();
    grid->SetColCount(3);
    grid->SetRowCount(dataRows + 1);
    for (int r = 1; r <= dataRows; ++r)
        for (int c = 0; c < 3; ++c)
            grid->SetCells(c, r, std::to_string(c) + ":" + std::to_string(r));
    return grid;
}

QModelIndex indexOf(const TStringGrid& grid, int col, int row) {
    return grid.model()->index(row - 1, col);
}

// The block selection as (col, row) pairs in grid rows, sorted.
std::vector<std::pair<int, int>> block(const TStringGrid& grid) {
    std::vector<std::pair<int, int>> cells;
    for (const QModelIndex& i : grid.selectionModel()->selectedIndexes())
        cells.emplace_back(i.column(), i.row() + 1);
    std::sort(cells.begin(), cells.end());
    return cells;
}

// What the grid's own calls show of it: the row count, the focused cell, the block, every cell.
QString state(TStringGrid& grid) {
    QString s = QStringLiteral("rows %1, focus %2:%3, block")
                    .arg(grid.RowCount())
                    .arg(grid.Col())
                    .arg(grid.Row());
    for (const auto& [c, r] : block(grid))
        s += QStringLiteral(" %1:%2").arg(c).arg(r);
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            s += QLatin1Char('|') + widgets::displayText(grid.Cells(c, r));
    return s;
}

void showActive(QWidget& w) {
    w.resize(400, 300);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

class StringGridTest : public QObject {
    Q_OBJECT
private slots:
    void cellsHoldTheirBytesThroughEveryChange();
    void invalidUtf8IsShownAndKept();
    void currentRowRules_data();
    void currentRowRules();
    void changeOfRowCountCollapsesBlock();
    void bulkAppendIsOneUpdateAndKeepsRowsOnFailure();
    void hiddenGridAnswersAsAShownOne_data();
    void hiddenGridAnswersAsAShownOne();
    void hiddenGridTellsItsViewsAtTheEnd();
    void modelTellsAppendedRowsAtTheEnd_data();
    void modelTellsAppendedRowsAtTheEnd();
    void userCannotReachHeader();
    void shiftMovementAndDragMakeBlocks();
    void otherKeysLeaveTheBlock();
    void fontHeightAndRowHeight();
    void hookGetsEveryCellWithItsState();
    void fontChangeWhilePaintingTakesGridFontOver();
    void focusMarkOnlyWhileGridHasFocus();
    void throwingHookLeavesPainterBalanced();
    void headerEndsWithTheLastColumn();
    void sortsByNameIgnoringCase_data();
    void sortsByNameIgnoringCase();
    void sortKeepsFocusHeaderAndWholeRows();
};

// A random run of every kind of change, checked against plain vectors; enough rewrites to make
// the storage compact itself several times. Qt's model tester checks that the model announces
// every change of its rows the way views rely on.
void StringGridTest::cellsHoldTheirBytesThroughEveryChange() {
    TStringGrid grid;
    grid.SetColCount(3);
    QAbstractItemModelTester tester(grid.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<Row> ref;
    std::mt19937 rng(12345);
    auto bytes = [&] {
        std::string s(rng() % 300, '\0');
        for (char& ch : s)
            ch = static_cast<char>(rng() % 256);
        return s;
    };
    auto check = [&] {
        QCOMPARE(grid.RowCount(), static_cast<int>(ref.size()) + 1);
        for (std::size_t r = 0; r < ref.size(); ++r)
            for (int c = 0; c < 3; ++c)
                QVERIFY(grid.Cells(c, static_cast<int>(r) + 1) == ref[r][c]);
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 10;
        if (op < 5 && !ref.empty()) {
            const std::size_t r = rng() % ref.size();
            const int c = static_cast<int>(rng() % 3);
            ref[r][c] = bytes();
            grid.SetCells(c, static_cast<int>(r) + 1, ref[r][c]);
        } else if (op == 5 && !ref.empty()) {
            const std::size_t r = rng() % ref.size();
            ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(r));
            grid.DeleteRow(static_cast<int>(r) + 1);
        } else if (op == 6) {
            const std::size_t n = rng() % (ref.size() + 5);
            ref.resize(n);
            grid.SetRowCount(static_cast<int>(n) + 1);
        } else if (op == 7 && !ref.empty()) {
            // A cell set from another cell of the grid itself.
            const std::size_t a = rng() % ref.size(), b = rng() % ref.size();
            ref[a][0] = ref[b][2];
            grid.SetCells(0, static_cast<int>(a) + 1, grid.Cells(2, static_cast<int>(b) + 1));
        } else {
            TStringGrid::Appender append(grid);
            for (int k = 0; k < 3; ++k) {
                ref.push_back({bytes(), bytes(), bytes()});
                const std::array<std::string_view, 3> cells{ref.back()[0], ref.back()[1],
                                                            ref.back()[2]};
                append.AppendRow(cells);
            }
        }
        if (step % 200 == 0)
            check();
    }
    check();
    // A sort keeps every row whole.
    grid.SortColRow(true, 0);
    std::vector<Row> sorted;
    for (int r = 1; r < grid.RowCount(); ++r)
        sorted.push_back({std::string(grid.Cells(0, r)), std::string(grid.Cells(1, r)),
                          std::string(grid.Cells(2, r))});
    std::sort(sorted.begin(), sorted.end());
    std::sort(ref.begin(), ref.end());
    QVERIFY(sorted == ref);
    // The header row is row 0 and apart from the data.
    grid.SetCells(1, 0, std::string("\0h\xff", 3));
    QVERIFY(grid.Cells(1, 0) == std::string("\0h\xff", 3));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.Cells(3, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.Cells(0, grid.RowCount()));
}

void StringGridTest::invalidUtf8IsShownAndKept() {
    auto grid = makeGrid(1);
    const std::string bad = "a\xff\xc3(b\xd0";
    grid->SetCells(0, 1, bad);
    QVERIFY(grid->Cells(0, 1) == bad);
    const QString shown = grid->model()->data(indexOf(*grid, 0, 1)).toString();
    QVERIFY(shown.startsWith(QLatin1Char('a')));
    QVERIFY(shown.contains(QChar(QChar::ReplacementCharacter)));
    QVERIFY(shown.contains(QLatin1Char('b')));
}

enum class Op { Grow, Bulk, Delete, SetRows };

void StringGridTest::currentRowRules_data() {
    QTest::addColumn<int>("rows"); // data rows before
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("expected");
    QTest::newRow("append on empty table") << 0 << 0 << int(Op::Grow) << 1 << 1;
    QTest::newRow("append keeps the row") << 3 << 2 << int(Op::Grow) << 1 << 2;
    QTest::newRow("load into empty table") << 0 << 0 << int(Op::Bulk) << 5 << 1;
    QTest::newRow("load below rows keeps the row") << 2 << 2 << int(Op::Bulk) << 5 << 2;
    QTest::newRow("delete current in the middle") << 3 << 2 << int(Op::Delete) << 2 << 2;
    QTest::newRow("delete current last row") << 3 << 3 << int(Op::Delete) << 3 << 2;
    QTest::newRow("delete above the last, current") << 3 << 3 << int(Op::Delete) << 1 << 2;
    QTest::newRow("delete below the current") << 3 << 1 << int(Op::Delete) << 3 << 1;
    QTest::newRow("delete the only row") << 1 << 1 << int(Op::Delete) << 1 << 0;
    QTest::newRow("fewer rows than the current") << 5 << 4 << int(Op::SetRows) << 3 << 2;
    QTest::newRow("header only") << 5 << 4 << int(Op::SetRows) << 1 << 0;
}

void StringGridTest::currentRowRules() {
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(int, op);
    QFETCH(int, arg);
    QFETCH(int, expected);
    auto grid = makeGrid(rows);
    grid->SetCol(2);
    if (current > 0)
        grid->SetRow(current);
    QCOMPARE(grid->Row(), current);
    switch (Op(op)) {
    case Op::Grow:
        grid->SetRowCount(grid->RowCount() + arg);
        break;
    case Op::Bulk: {
        TStringGrid::Appender append(*grid);
        for (int k = 0; k < arg; ++k)
            append.AppendRow(std::array<std::string_view, 1>{"x"});
        break;
    }
    case Op::Delete:
        grid->DeleteRow(arg);
        break;
    case Op::SetRows:
        grid->SetRowCount(arg);
        break;
    }
    QCOMPARE(grid->Row(), expected);
    QCOMPARE(grid->Col(), 2); // the column never moves
    if (expected > 0)
        QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{2, expected}}));
}

void StringGridTest::changeOfRowCountCollapsesBlock() {
    auto grid = makeGrid(5);
    showActive(*grid);
    grid->SetRow(2);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(block(*grid).size(), std::size_t{4});
    grid->SetRowCount(grid->RowCount() + 1);
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{1, 3}}));

    QTest::keyClick(grid.get(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(block(*grid).size(), std::size_t{2});
    grid->DeleteRow(5);
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{1, 2}}));
}

void StringGridTest::bulkAppendIsOneUpdateAndKeepsRowsOnFailure() {
    auto grid = makeGrid(0);
    grid->show(); // a visible grid's views learn of the rows as the append ends
    // Into an empty grid the rows come as one reset; behind rows, as one insertion.
    QSignalSpy inserted(grid->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(grid->model(), &QAbstractItemModel::modelReset);
    grid->SetColWidths(1, 77); // a reset keeps the columns as they were
    try {
        TStringGrid::Appender append(*grid);
        for (int k = 1; k <= 3; ++k) {
            const std::string name = "n" + std::to_string(k);
            append.AppendRow(std::array<std::string_view, 3>{name, "1", "d"});
        }
        throw std::runtime_error("read failed");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(grid->ColWidths(1), 77);
    QCOMPARE(grid->RowCount(), 4);
    QCOMPARE(grid->model()->rowCount(), 3);
    QVERIFY(grid->Cells(0, 3) == "n3");
    QVERIFY(grid->Cells(2, 1) == "d");
    QCOMPARE(grid->Row(), 1);

    grid->SetRow(2);
    {
        TStringGrid::Appender append(*grid);
        append.AppendRow(std::array<std::string_view, 3>{"n4", "2", "e"});
        append.AppendRow(std::array<std::string_view, 3>{"n5", "3", "f"});
    }
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(grid->model()->rowCount(), 5);
    QVERIFY(grid->Cells(0, 5) == "n5");
    QCOMPARE(grid->Row(), 2);
}

namespace {

// One call of the grid after a load, and what it answers.
struct GridCall {
    const char* name;
    std::function<std::string(TStringGrid&)> run;
};

const std::vector<GridCall>& gridCalls() {
    static const std::vector<GridCall> calls{
        {"Row", [](TStringGrid& g) { return std::to_string(g.Row()); }},
        {"Col", [](TStringGrid& g) { return std::to_string(g.Col()); }},
        {"RowCount", [](TStringGrid& g) { return std::to_string(g.RowCount()); }},
        {"Cells", [](TStringGrid& g) { return std::string(g.Cells(0, g.RowCount() - 1)); }},
        {"SetRow", [](TStringGrid& g) { return g.SetRow(g.RowCount() - 1), std::string(); }},
        {"SetCol", [](TStringGrid& g) { return g.SetCol(0), std::string(); }},
        {"SetCells", [](TStringGrid& g) { return g.SetCells(2, 1, "set"), std::string(); }},
        {"DeleteRow", [](TStringGrid& g) { return g.DeleteRow(1), std::string(); }},
        {"DeleteRow last",
         [](TStringGrid& g) { return g.DeleteRow(g.RowCount() - 1), std::string(); }},
        {"SetRowCount fewer", [](TStringGrid& g) { return g.SetRowCount(2), std::string(); }},
        {"SetRowCount header only", [](TStringGrid& g) { return g.SetRowCount(1), std::string(); }},
        {"SetRowCount more",
         [](TStringGrid& g) { return g.SetRowCount(g.RowCount() + 2), std::string(); }},
        {"SortColRow", [](TStringGrid& g) { return g.SortColRow(true, 0), std::string(); }},
        {"SetColCount", [](TStringGrid& g) { return g.SetColCount(1), std::string(); }},
        {"another append",
         [](TStringGrid& g) {
             TStringGrid::Appender append(g);
             append.AppendRow(std::array<std::string_view, 3>{"m", "9", "z"});
             return std::string();
         }},
        {"show", [](TStringGrid& g) { return g.show(), std::string(); }},
    };
    return calls;
}

} // namespace

void StringGridTest::hiddenGridAnswersAsAShownOne_data() {
    QTest::addColumn<int>("before"); // data rows before the load; the focus is on the last one
    QTest::addColumn<int>("call");
    for (const int before : {0, 2})
        for (std::size_t k = 0; k < gridCalls().size(); ++k)
            QTest::addRow("%s, %s", before ? "behind rows" : "into an empty grid",
                          gridCalls()[k].name)
                << before << static_cast<int>(k);
}

// A load into a hidden grid tells its views at its end, as a visible grid does: whatever call
// comes first, it answers as on the visible grid and leaves the grid as that call does.
void StringGridTest::hiddenGridAnswersAsAShownOne() {
    QFETCH(int, before);
    QFETCH(int, call);
    auto shown = makeGrid(before);
    auto hidden = makeGrid(before);
    shown->resize(400, 300);
    shown->show();
    QAbstractItemModelTester tester(hidden->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (TStringGrid* grid : {shown.get(), hidden.get()}) {
        grid->SetCol(1);
        if (before > 0)
            grid->SetRow(before);
        TStringGrid::Appender append(*grid);
        for (const char* k : {"3", "1", "2"})
            append.AppendRow(std::array<std::string_view, 3>{std::string("n") + k, k, "d"});
    }
    QCOMPARE(hidden->verticalHeader()->count(), before + 3);
    QCOMPARE(hidden->model()->rowCount(), before + 3);

    const GridCall& c = gridCalls()[static_cast<std::size_t>(call)];
    const std::string fromShown = c.run(*shown);
    QCOMPARE(QString::fromStdString(c.run(*hidden)), QString::fromStdString(fromShown));
    QCOMPARE(state(*hidden), state(*shown));
    QCOMPARE(hidden->model()->rowCount(), hidden->RowCount() - 1);
    QCOMPARE(hidden->verticalHeader()->count(), hidden->RowCount() - 1);
}

// The orders window's way: a load into the grid of a window not yet shown. The views learn of
// all the rows at once when the load ends, the focused cell on the first data row, and the window
// shows them as they are.
void StringGridTest::hiddenGridTellsItsViewsAtTheEnd() {
    QWidget window;
    auto* grid = new TStringGrid(&window);
    grid->SetColCount(3);
    grid->SetCol(2);
    QSignalSpy reset(grid->model(), &QAbstractItemModel::modelReset);
    {
        TStringGrid::Appender append(*grid);
        for (int k = 1; k <= 1000; ++k) {
            const std::string name = "n" + std::to_string(k);
            append.AppendRow(std::array<std::string_view, 3>{name, "1", "d"});
        }
        QCOMPARE(grid->model()->rowCount(), 0); // not while the rows come
    }
    QCOMPARE(grid->RowCount(), 1001);
    QVERIFY(grid->Cells(0, 1000) == "n1000");
    QCOMPARE(reset.count(), 1);
    QCOMPARE(grid->verticalHeader()->count(), 1000);
    QCOMPARE(grid->currentIndex(), indexOf(*grid, 2, 1));

    window.resize(400, 300);
    window.show();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(grid->currentIndex(), indexOf(*grid, 2, 1));
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{2, 1}}));
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
}

enum class Change { RemoveRow, MoreRows, FewerRows, Cols, Sort, Cell };

void StringGridTest::modelTellsAppendedRowsAtTheEnd_data() {
    QTest::addColumn<int>("change");
    QTest::newRow("remove a row") << int(Change::RemoveRow);
    QTest::newRow("more rows") << int(Change::MoreRows);
    QTest::newRow("fewer rows") << int(Change::FewerRows);
    QTest::newRow("columns") << int(Change::Cols);
    QTest::newRow("sort") << int(Change::Sort);
    QTest::newRow("a cell") << int(Change::Cell);
}

// The model on its own: the rows of a bulk append are told to the views only when the outermost
// append ends, no change of rows or columns is taken while one is open, and each change after it
// tells the views what adds up with what they knew (Qt's model tester checks every notification).
void StringGridTest::modelTellsAppendedRowsAtTheEnd() {
    QFETCH(int, change);
    widgets::GridModel model(3, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.beginAppend();
    model.beginAppend();
    for (const char* name : {"c", "a", "b"})
        model.appendRow(std::array<std::string_view, 1>{name});
    QVERIFY(!model.endAppend());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, model.setRows(5));
    QVERIFY(model.endAppend());
    QCOMPARE(model.rowCount(), 3);
    switch (Change(change)) {
    case Change::RemoveRow:
        model.removeRow(1);
        break;
    case Change::MoreRows:
        model.setRows(5);
        break;
    case Change::FewerRows:
        model.setRows(1);
        break;
    case Change::Cols:
        model.setCols(2);
        break;
    case Change::Sort:
        model.sortRows(0, widgets::Collator());
        break;
    case Change::Cell:
        model.setCell(2, 0, "x");
        break;
    }
    QCOMPARE(model.rowCount(), static_cast<int>(model.rows()));
}

void StringGridTest::userCannotReachHeader() {
    auto grid = makeGrid(3);
    showActive(*grid);
    grid->SetRow(2);
    grid->SetCol(1);
    for (const auto key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home})
        QTest::keyClick(grid.get(), key);
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(grid->Row(), 1);

    // A click on the header changes nothing; one on a cell focuses it; other buttons do not.
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    QCOMPARE(grid->Row(), 1);
    QCOMPARE(grid->Col(), 0);
    const QPoint cell = grid->visualRect(indexOf(*grid, 2, 3)).center();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell);
    QCOMPARE(grid->Row(), 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(grid->Row(), 3);
    QCOMPARE(grid->Col(), 2);
}

void StringGridTest::shiftMovementAndDragMakeBlocks() {
    auto grid = makeGrid(6);
    showActive(*grid);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(indexOf(*grid, 0, 1)).center());
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}}));
    QCOMPARE(grid->Row(), 3);

    // After a collapse, Shift-movement starts from the focused cell.
    grid->SetRowCount(grid->RowCount() + 1);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{0, 3}, {0, 4}}));

    // A drag from one cell to another selects the block between; the focused cell follows.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(indexOf(*grid, 1, 2)).center());
    QTest::mouseMove(grid->viewport(), grid->visualRect(indexOf(*grid, 2, 4)).center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {},
                        grid->visualRect(indexOf(*grid, 2, 4)).center());
    QCOMPARE(block(*grid).size(), std::size_t{6});
    QCOMPARE(grid->Row(), 4);
    QCOMPARE(grid->Col(), 2);
}

// Only movement keys (and the mouse) change the block; Space and its variants used to collapse
// it while the grid kept its own corner, so that the next Shift+Down selected from the old one.
void StringGridTest::otherKeysLeaveTheBlock() {
    auto grid = makeGrid(6);
    showActive(*grid);
    grid->SetRow(2);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    const std::vector<std::pair<int, int>> rows2to4{{0, 2}, {0, 3}, {0, 4}};
    QCOMPARE(block(*grid), rows2to4);
    // clang-format off
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Space, Qt::ControlModifier},
        {Qt::Key_Space, Qt::ShiftModifier},
        {Qt::Key_Select, Qt::NoModifier},
        {Qt::Key_A, Qt::NoModifier},
        {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_F2, Qt::NoModifier},
        {Qt::Key_Escape, Qt::NoModifier},
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Delete, Qt::NoModifier},
    };
    // clang-format on
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(grid.get(), key, modifiers);
        QCOMPARE(block(*grid), rows2to4);
        QCOMPARE(grid->Row(), 4);
    }
    // The block and its corner still agree: Shift+Down extends the block shown.
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(block(*grid), (std::vector<std::pair<int, int>>{{0, 2}, {0, 3}, {0, 4}, {0, 5}}));
}

void StringGridTest::fontHeightAndRowHeight() {
    auto grid = makeGrid(2);
    for (const int h : {16, 13, 20}) {
        grid->SetFontHeight(h);
        QCOMPARE(grid->FontHeight(), h);
        const QFontMetrics fm(grid->GridFont());
#ifdef _WIN32 // Windows' fonts skip some heights: the tallest one not above h then
        QVERIFY(fm.height() <= h);
#else
        QCOMPARE(fm.height(), h);
#endif
        const int rowHeight = fm.size(Qt::TextSingleLine, QStringLiteral("Fj")).height() + 7;
        QCOMPARE(grid->DefaultRowHeight(), rowHeight);
        QCOMPARE(grid->rowHeight(0), rowHeight);
        QCOMPARE(grid->rowHeight(1), rowHeight);
        QCOMPARE(grid->horizontalHeader()->height(), rowHeight);
    }
}

void StringGridTest::hookGetsEveryCellWithItsState() {
    auto grid = makeGrid(2);
    grid->SetColWidths(0, 90);
    grid->SetColWidths(1, 40);
    grid->SetColWidths(2, 70);
    showActive(*grid);
    grid->SetRow(1);
    grid->SetCol(0);
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier); // focus moves to (1, 1)
    struct Call {
        int col, row;
        QRect rect;
        widgets::TGridDrawState state;
    };
    std::vector<Call> calls;
    connect(grid.get(), &TStringGrid::OnDrawCell, this,
            [&](int c, int r, const QRect& rect, widgets::TGridDrawState s) {
                calls.push_back({c, r, rect, s});
            });
    grid->grab();
    auto stateOf = [&](int c, int r) {
        const auto it = std::find_if(calls.begin(), calls.end(),
                                     [&](const Call& k) { return k.col == c && k.row == r; });
        if (it == calls.end())
            throw std::logic_error("cell not painted");
        if (it->rect.size() != QSize(grid->ColWidths(c), grid->DefaultRowHeight()))
            throw std::logic_error("cell rectangle of the wrong size");
        return it->state;
    };
    using S = widgets::TGridDrawState;
    for (int c = 0; c < 3; ++c)
        QCOMPARE(stateOf(c, 0), S(widgets::gdFixed));
    QCOMPARE(stateOf(0, 1), S(widgets::gdSelected));
    QCOMPARE(stateOf(1, 1), S(widgets::gdSelected | widgets::gdFocused));
    QCOMPARE(stateOf(2, 1), S());
    QCOMPARE(stateOf(0, 2), S());
}

void StringGridTest::fontChangeWhilePaintingTakesGridFontOver() {
    auto grid = makeGrid(2);
    grid->SetFontHeight(16);
    showActive(*grid);
    grid->SetRow(1);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier); // (0, 1) highlighted
    const int rowHeight = grid->DefaultRowHeight();
    bool seen = false;
    connect(grid.get(), &TStringGrid::OnDrawCell, this,
            [&](int c, int r, const QRect&, widgets::TGridDrawState) {
                if (c != 0 || r != 1)
                    return;
                seen = true;
                widgets::TCanvas& canvas = grid->Canvas();
                QCOMPARE(canvas.FontColor(), grid->palette().color(QPalette::HighlightedText));
                grid->SetFontHeight(13);
                QCOMPARE(canvas.FontColor(), grid->FontColor());
                QCOMPARE(QFontMetrics(canvas.Font()).height(), 13);
                grid->SetFontHeight(16);
            });
    grid->grab();
    QVERIFY(seen);
    QCOMPARE(grid->DefaultRowHeight(), rowHeight);
    QCOMPARE(grid->FontHeight(), 16);
}

void StringGridTest::focusMarkOnlyWhileGridHasFocus() {
    QWidget window;
    QLineEdit other(&window);
    auto grid = makeGrid(3);
    grid->setParent(&window);
    grid->setGeometry(0, 30, 300, 200);
    showActive(window);
    grid->setFocus();
    grid->SetRow(2);
    grid->SetCol(1);
    QVERIFY(grid->hasFocus());
    const QRect cell = grid->visualRect(indexOf(*grid, 1, 2));
    const QPoint corner = grid->viewport()->mapTo(grid.get(), cell.topLeft() + QPoint(0, 3));
    const QColor red(Qt::red);
    QCOMPARE(grid->grab().toImage().pixelColor(corner), red);
    other.setFocus();
    QVERIFY(!grid->hasFocus());
    QVERIFY(grid->grab().toImage().pixelColor(corner) != red);
}

// A draw hook that throws: the painter's state is restored on the way out (no "ended with 1 saved
// states"), and the canvas no longer draws.
void StringGridTest::throwingHookLeavesPainterBalanced() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("saved state")));
    auto grid = makeGrid(2);
    grid->SetFontHeight(16);
    connect(grid.get(), &TStringGrid::OnDrawCell, this, [&] {
        grid->SetFontHeight(13);
        throw std::runtime_error("draw failed");
    });
    QImage image(100, 40, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 grid->PaintCell(painter, 0, 1, QRect(0, 0, 100, 20)));
        painter.setPen(Qt::blue); // the clip is gone again: this line is drawn
        painter.drawLine(0, 30, 99, 30);
    }
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::blue));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        grid->Canvas().SetBrushColor(Qt::black);
        grid->Canvas().FillRect(image.rect());
    }
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::white));
    // The font height left by the hook reaches the layout once painting is over.
    QTRY_COMPARE(
        grid->DefaultRowHeight(),
        QFontMetrics(grid->GridFont()).size(Qt::TextSingleLine, QStringLiteral("Fj")).height() + 7);
}

// In a grid wider than its columns, the header band ends with the last column: beyond it the
// header shows the empty area's colour, like the rows below it.
void StringGridTest::headerEndsWithTheLastColumn() {
    auto grid = makeGrid(1);
    for (int c = 0; c < 3; ++c)
        grid->SetColWidths(c, 60);
    grid->resize(400, 200);
    QHeaderView* header = grid->horizontalHeader();
    const QImage shot = grid->grab().toImage();
    const QPoint origin = header->mapTo(grid.get(), QPoint(0, 0));
    const QColor empty = grid->palette().color(QPalette::Base);
    const QColor band = grid->palette().color(QPalette::Button);
    QCOMPARE(shot.pixelColor(origin + QPoint(100, header->height() / 2)), band);
    for (const int y : {1, header->height() / 2, header->height() - 1})
        QCOMPARE(shot.pixelColor(origin + QPoint(250, y)), empty);
    // The same colour as the empty area below the rows.
    const QPoint below =
        grid->viewport()->mapTo(grid.get(), QPoint(250, grid->viewport()->height() - 2));
    QCOMPARE(shot.pixelColor(below), empty);
}

void StringGridTest::sortsByNameIgnoringCase_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("order"); // the rows' former places after one sort, from 1
    QTest::newRow("equal names change places") << QStringList{"анна", "Анна"} << QList<int>{2, 1};
    QTest::newRow("three equal names reversed")
        << QStringList{"ivan", "Ivan", "IVAN"} << QList<int>{3, 2, 1};
    QTest::newRow("already in order")
        << QStringList{"Алексей", "анна", "Борис", "вера"} << QList<int>{1, 2, 3, 4};
    QTest::newRow("one row") << QStringList{"Иван"} << QList<int>{1};
    QTest::newRow("Cyrillic, mixed case")
        << QStringList{"вера", "Борис", "алексей", "Анна"} << QList<int>{3, 4, 2, 1};
    QTest::newRow("Latin, mixed case")
        << QStringList{"bob", "Alice", "carol", "ALAN"} << QList<int>{4, 2, 1, 3};
    QTest::newRow("empty name first") << QStringList{"Вера", ""} << QList<int>{2, 1};
}

void StringGridTest::sortsByNameIgnoringCase() {
    QFETCH(QStringList, names);
    QFETCH(QList<int>, order);
    auto grid = makeGrid(static_cast<int>(names.size()));
    for (int r = 1; r <= names.size(); ++r) {
        grid->SetCells(0, r, names[r - 1].toStdString());
        grid->SetCells(1, r, std::to_string(r));
    }
    grid->SortColRow(true, 0);
    QList<int> got;
    for (int r = 1; r < grid->RowCount(); ++r)
        got << std::stoi(std::string(grid->Cells(1, r)));
    QCOMPARE(got, order);
}

// A bigger table of Cyrillic and Latin names in mixed case, with repeats: the rows come out in
// the collation's order, each row whole, the header and the focused cell where they were.
void StringGridTest::sortKeepsFocusHeaderAndWholeRows() {
    const QStringList stems{"Иван", "анна", "Борис", "zoe", "Adam", "ёлка", "Елена", "bob", ""};
    std::mt19937 rng(7);
    const int n = 2000;
    auto grid = makeGrid(n);
    for (int r = 1; r <= n; ++r) {
        QString name = stems[static_cast<qsizetype>(rng() % stems.size())];
        if (rng() % 2)
            name = name.toUpper();
        name += QString::number(rng() % 5);
        grid->SetCells(0, r, name.toStdString());
        grid->SetCells(2, r, name.toStdString() + "#" + std::to_string(r));
    }
    grid->SetCells(0, 0, "header");
    grid->SetRow(17);
    grid->SetCol(2);
    grid->SortColRow(true, 0);
    QCOMPARE(grid->Row(), 17);
    QCOMPARE(grid->Col(), 2);
    QVERIFY(grid->Cells(0, 0) == "header");
    const widgets::Collator collator;
    std::vector<bool> seen(n + 1);
    for (int r = 1; r <= n; ++r) {
        const std::string name(grid->Cells(0, r));
        const std::string tagged(grid->Cells(2, r));
        QVERIFY(tagged.starts_with(name + "#"));
        const int from = std::stoi(tagged.substr(name.size() + 1));
        QVERIFY(!seen[from]);
        seen[from] = true;
        if (r > 1)
            QVERIFY(collator.compare(grid->Cells(0, r - 1), name) <= 0);
    }
}

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    StringGridTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "stringgrid_test.moc"
