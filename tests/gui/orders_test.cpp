// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The orders window: its layout, creation, cell painting, the load and save of the order file
// through the table, a failed save, and the order commands on real widgets.
#include "core/parallel.h"
#include "modal.h"
#include "unit2.h"
#include "unit3.h"
#include "widgets/application.h"
#include "widgets/busycursor.h"
#include "widgets/dialogs.h"
#include "widgets/spinedit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

using widgets::TStringGrid;

namespace {

// The program directory of this test: the executable's, a folder of its own.
QString programDir() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
QString orderFile() {
    return programDir() + QStringLiteral("nomers.dat");
}

// One 143-byte record: each field a length byte and its area; `fill` goes after each text.
std::string record(const std::string& name, const std::string& nomer, const std::string& zakaz,
                   char fill = '\0') {
    std::string r;
    auto field = [&](const std::string& t, std::size_t cap) {
        r += static_cast<char>(t.size());
        r += t;
        r += std::string(cap - t.size(), fill);
    };
    field(name, 100);
    field(nomer, 20);
    field(zakaz, 20);
    return r;
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
             static_cast<qint64>(bytes.size()));
}

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

void setRows(TStringGrid& grid, const std::vector<std::array<std::string, 3>>& rows) {
    grid.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            grid.SetCells(c, static_cast<int>(r) + 1, rows[r][static_cast<std::size_t>(c)]);
}

std::vector<std::array<std::string, 3>> rowsOf(const TStringGrid& grid) {
    std::vector<std::array<std::string, 3>> rows;
    for (int r = 1; r < grid.RowCount(); ++r)
        rows.push_back({std::string(grid.Cells(0, r)), std::string(grid.Cells(1, r)),
                        std::string(grid.Cells(2, r))});
    return rows;
}

// A fresh orders window created as start-up creates it: its description, then FormCreate.
std::unique_ptr<TMain> createMain() {
    auto m = std::make_unique<TMain>();
    m->Create();
    return m;
}

// The grid cell (col, row) in the grid's own coordinates, header row included.
QRect cellInGrid(const TStringGrid& grid, int col, int row) {
    if (row == 0) {
        const QHeaderView* h = grid.horizontalHeader();
        return QRect(h->mapTo(&grid, QPoint(h->sectionViewportPosition(col), 0)),
                     QSize(h->sectionSize(col), h->height()));
    }
    const QRect r = grid.visualRect(grid.model()->index(row - 1, col));
    return QRect(grid.viewport()->mapTo(&grid, r.topLeft()), r.size());
}

// The same cell in the screen pixels of a grab scaled `scale` times. Down, its scaled edges
// rounded, halves up, as Qt rounds the widgets themselves. Across, each column as wide as its
// width scaled and rounded, halves up, as every size of the window is: the columns side by side
// from the first one's left edge, scaled and rounded.
QRect cellOnScreen(const TStringGrid& grid, int col, int row, qreal scale) {
    const QRect r = cellInGrid(grid, col, row);
    const auto edge = [scale](int v) { return static_cast<int>(std::floor(v * scale + 0.5)); };
    int left = edge(cellInGrid(grid, 0, row).left());
    for (int c = 0; c < col; ++c)
        left += edge(grid.ColWidths(c));
    return QRect(QPoint(left, edge(r.top())),
                 QPoint(left + edge(r.width()) - 1, edge(r.top() + r.height()) - 1));
}

// An orders window on screen, active, with three orders: (0, 2) highlighted, (0, 3) focused.
std::unique_ptr<TMain> showSelection() {
    auto m = createMain();
    TStringGrid& sg = *m->SG;
    setRows(
        sg,
        {{"Иван Fj", "3", "Чизкейк"}, {"Анна", std::string(60, 'W'), "Сендвич"}, {"Ёж", "7", ""}});
    m->show();
    m->activateWindow();
    if (!QTest::qWaitForWindowActive(m.get()))
        qWarning("the orders window is not active");
    sg.setFocus();
    sg.SetRow(2);
    sg.SetCol(0);
    QTest::keyClick(&sg, Qt::Key_Down, Qt::ShiftModifier);
    return m;
}

// Types text into the active window as key presses with their characters, Cyrillic included.
void typeInto(QWindow* window, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
}

} // namespace

class OrdersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutIsTheWindowDescription();
    void formCreateSetsUpTheTable();
    void cellsArePaintedSmallerAndInset();
    void focusMarkHasFourSides();
    void columnsAreTheirWidthsScaled();
    void loadAndSaveKeepTheBytes();
    void untidyFileIsReadAndWrittenCleanly();
    void closeWithoutOrdersWritesNothing();
    void reopenShowsTableAsLeft();
    void failedSaveKeepsWindowOpenAndNextCloseWrites();
    void failedLoadIsReportedAndCreationGoesOn();
    void failedCommandIsReported();
    void deleteAsksAndDeletesOnlyOnYes_data();
    void deleteAsksAndDeletesOnlyOnYes();
    void deleteAndSortOnEmptyTableDoNothing();
    void sortOrdersByNameKeepingFocusedCell();
    void sortWithoutThreadsGivesTheSameOrder();
    void longWorkShowsTheBusyCursorUntilItEnds();
    void addAppendsWhatTheEditorHolds_data();
    void addAppendsWhatTheEditorHolds();
    void secondAddOpensWithEmptyName();
    void commandsComeBackAfterAWindowThatNeverClosed();
    void commandsWorkAsBeforeWhereNoJournalCanBeWritten();

private:
    std::unique_ptr<TfEdit> editor_;
};

void OrdersTest::initTestCase() {
    editor_ = std::make_unique<TfEdit>();
    fEdit = editor_.get();
}

void OrdersTest::init() {
    QFile::remove(orderFile());
    QDir(programDir()).rmdir(QStringLiteral("nomers.dat"));
    // A window destroyed without closing leaves its journal, as a killed program does.
    const QDir dir(programDir());
    for (const QString& name :
         dir.entryList({QStringLiteral(".nomers.dat.journal*")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

void OrdersTest::cleanup() {
    init();
}

void OrdersTest::layoutIsTheWindowDescription() {
    auto m = createMain();
    m->show();
    QCOMPARE(m->windowTitle(), QStringLiteral("Меню заказов"));
    QCOMPARE(m->size(), QSize(642, 345));
    QCOMPARE(m->Panel1->geometry(), QRect(0, 0, 136, 345));
    QCOMPARE(m->SG->geometry(), QRect(136, 0, 506, 345));
    const struct {
        QAbstractButton* button;
        int top;
        const char* caption;
    } buttons[] = {{m->bAdd, 24, "Добавить заказ"},
                   {m->bSort, 104, "Сортировать заказы"},
                   {m->bDel, 184, "Удалить заказ"},
                   {m->bBack, 264, "Назад"}};
    for (const auto& b : buttons) {
        QCOMPARE(b.button->parentWidget(), m->Panel1);
        QCOMPARE(b.button->geometry(), QRect(8, b.top, 120, 56));
        QCOMPARE(b.button->text(), QString::fromUtf8(b.caption));
        QCOMPARE(b.button->accessibleName(), QString::fromUtf8(b.caption));
        QCOMPARE(b.button->focusPolicy(), Qt::NoFocus);
    }
    QVERIFY(!m->SG->accessibleName().isEmpty());
    QCOMPARE(m->SG->ColCount(), 3);
    QCOMPARE(m->SG->DefaultColWidth(), 64);
    QCOMPARE(m->SG->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(m->SG->verticalHeader()->isHidden());

    m->resize(900, 500);
    QTRY_COMPARE(m->SG->geometry(), QRect(136, 0, 764, 500));
    QCOMPARE(m->Panel1->width(), 136);
}

void OrdersTest::formCreateSetsUpTheTable() {
    {
        auto m = createMain();
        // The system's own separators, as it reports the executable's path.
        QCOMPARE(QString::fromStdString(ADRES), QDir::toNativeSeparators(programDir()));
        QCOMPARE(m->SG->FontHeight(), 16);
#ifdef _WIN32 // Windows' fonts skip some heights: the tallest one not above 16 then
        QVERIFY(QFontMetrics(m->SG->GridFont()).height() <= 16);
#else
        QCOMPARE(QFontMetrics(m->SG->GridFont()).height(), 16);
#endif
        QCOMPARE(m->SG->RowCount(), 1);
        QCOMPARE(m->SG->Row(), 0);
        QVERIFY(m->SG->Cells(0, 0) == "Имя клиента");
        QVERIFY(m->SG->Cells(1, 0) == "№ стола");
        QVERIFY(m->SG->Cells(2, 0) == "Название Блюда");
        QCOMPARE(m->SG->ColWidths(0), 260);
        QCOMPARE(m->SG->ColWidths(1), 70);
        QCOMPARE(m->SG->ColWidths(2), 170);
    }
    writeFile(orderFile(), record("Иван", "3", "Чизкейк") + record("Анна", "10", "Сендвич"));
    auto m = createMain();
    QCOMPARE(m->SG->RowCount(), 3);
    QCOMPARE(m->SG->Row(), 1);
    QCOMPARE(m->SG->Col(), 0);
    QVERIFY(m->SG->Cells(0, 2) == "Анна");
}

// Runs also on screens scaled 1.25 and 1.5 times (QT_SCALE_FACTOR, as 120 and 144 dpi): the
// reduction by 3 and the inset of 2 are then in screen pixels.
void OrdersTest::cellsArePaintedSmallerAndInset() {
    auto m = showSelection();
    TStringGrid& sg = *m->SG;
    QCOMPARE(sg.Row(), 3);
    const QImage shot = sg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(sg.FontHeight(), 16);
    const qreal scale = shot.devicePixelRatio();
    auto onScreen = [&](int col, int row) { return cellOnScreen(sg, col, row, scale); };
    const int full = static_cast<int>(std::lround(16 * scale)); // 16, 20 or 24 screen pixels

    // What a cell must look like: its background, its text 3 screen pixels smaller than the scaled
    // grid font at 2 screen pixels from its corner, in the grid font's colour, cut at the cell's
    // edges. Compared inside the grid lines and the focus mark.
    TStringGrid scratch;
    scratch.SetFontHeight(full - 3);
    const QFont smallFont = scratch.GridFont();
    scratch.SetFontHeight(full);
    const QFont fullFont = scratch.GridFont();
    const QPalette pal = sg.palette();
    auto expected = [&](const QSize& size, const QColor& bg, std::string_view text,
                        const QFont& font) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(bg);
        QPainter p(&img);
        p.setFont(font);
        p.setPen(sg.FontColor());
        p.drawText(QPoint(2, 2 + QFontMetrics(font).ascent()),
                   QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return img;
    };
    auto inside = [](const QImage& img) {
        QImage part = img.copy(1, 1, img.width() - 3, img.height() - 3);
        part.setDevicePixelRatio(1);
        return part;
    };
    const struct {
        int col, row;
        QPalette::ColorRole bg;
    } cells[] = {{0, 0, QPalette::Button},    {1, 0, QPalette::Button}, {2, 0, QPalette::Button},
                 {0, 1, QPalette::Base},      {1, 2, QPalette::Base},   {2, 2, QPalette::Base},
                 {0, 2, QPalette::Highlight}, {0, 3, QPalette::Base}};
    for (const auto& c : cells) {
        const QRect r = onScreen(c.col, c.row);
        const QImage actual = shot.copy(r);
        const QColor bg = pal.color(c.bg);
        const QImage want = expected(r.size(), bg, sg.Cells(c.col, c.row), smallFont);
        QVERIFY2(inside(actual) == inside(want),
                 qPrintable(QStringLiteral("cell %1,%2").arg(c.col).arg(c.row)));
        if (!sg.Cells(c.col, c.row).empty()) // the check can tell the sizes apart
            QVERIFY(inside(want) !=
                    inside(expected(r.size(), bg, sg.Cells(c.col, c.row), fullFont)));
    }
    // The long text stops at its cell's right edge: that column is grid line only.
    const QRect r = onScreen(1, 2);
    const QRgb line = shot.pixel(r.right(), r.top() + 1);
    for (int y = r.top(); y < r.bottom(); ++y)
        QCOMPARE(shot.pixel(r.right(), y), line);
    QVERIFY(line != pal.color(QPalette::Text).rgb());
}

// The focus mark shows all four sides whole, each one screen pixel wide, inside the cell's grid
// lines; also on screens scaled 1.25 and 1.5 times, where a pen of one pixel of the layout loses
// its top and left sides to the cell's edges.
// On a screen scaled 1.25 times the columns are 325, 88 and 213 pixels wide, each width scaled
// and rounded as the window's 802.5 becomes 803 (1.5 times: 390, 105, 255): the grid lines of the
// header and of the rows stand where those widths put them, and nowhere else in the row.
void OrdersTest::columnsAreTheirWidthsScaled() {
    auto m = showSelection();
    TStringGrid& sg = *m->SG;
    const QImage shot = sg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = shot.devicePixelRatio();
    const auto scaled = [scale](int v) { return static_cast<int>(std::floor(v * scale + 0.5)); };
    const QPalette pal = sg.palette();
    const struct {
        int row;
        QColor line;
    } rows[] = {{0, pal.color(QPalette::Dark)}, {1, pal.color(QPalette::Midlight)}};
    for (const auto& r : rows) {
        const QRect first = cellOnScreen(sg, 0, r.row, scale);
        const int y = first.bottom() - 1; // below the text, above the row's grid line
        QList<int> lines; // the grid lines' columns, from the first cell's left edge
        for (int x = first.left(); x < shot.width(); ++x)
            if (shot.pixel(x, y) == r.line.rgb())
                lines << x - first.left();
        QList<int> want;
        int edge = 0;
        for (int c = 0; c < sg.ColCount(); ++c)
            want << (edge += scaled(sg.ColWidths(c))) - 1;
        QCOMPARE(lines, want);
    }
    if (scale == 1.25)
        QCOMPARE(QList<int>({scaled(260), scaled(70), scaled(170)}), QList<int>({325, 88, 213}));
}

void OrdersTest::focusMarkHasFourSides() {
    auto m = showSelection();
    TStringGrid& sg = *m->SG;
    QVERIFY(sg.hasFocus());
    QCOMPARE(sg.Row(), 3);
    const QImage shot = sg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect mark =
        cellOnScreen(sg, 0, 3, shot.devicePixelRatio()).adjusted(0, 0, -1, -1); // lines stay
    const QRgb red = QColor(Qt::red).rgb();
    for (int x = mark.left(); x <= mark.right(); ++x) {
        QCOMPARE(shot.pixel(x, mark.top()), red);
        QCOMPARE(shot.pixel(x, mark.bottom()), red);
        QVERIFY(shot.pixel(x, mark.top() + 1) != red || x == mark.left() || x == mark.right());
        QVERIFY(shot.pixel(x, mark.bottom() + 1) != red);
    }
    for (int y = mark.top(); y <= mark.bottom(); ++y) {
        QCOMPARE(shot.pixel(mark.left(), y), red);
        QCOMPARE(shot.pixel(mark.right(), y), red);
        QVERIFY(shot.pixel(mark.left() + 1, y) != red || y == mark.top() || y == mark.bottom());
        QVERIFY(shot.pixel(mark.right() + 1, y) != red);
    }
}

void OrdersTest::loadAndSaveKeepTheBytes() {
    // Texts of every kind that fit their fields: empty, full, Cyrillic, bytes that are no UTF-8.
    const std::string file = record("Иван", "3", "Чизкейк") + record("", "", "") +
                             record(std::string(100, 'N'), std::string(20, '9'), "Крепкий ко") +
                             record("\xff\xfe\x01 bad \xd0", "10", "Зелёный ча") +
                             record("  ", "1", "");
    writeFile(orderFile(), file);
    auto m = createMain();
    QCOMPARE(m->SG->RowCount(), 6);
    QVERIFY(m->SG->Cells(0, 4) == "\xff\xfe\x01 bad \xd0");
    QVERIFY(m->SG->Cells(0, 3) == std::string(100, 'N'));
    QVERIFY(m->SG->Cells(2, 2).empty());
    QFile::remove(orderFile());
    widgets::TCloseAction action = widgets::caHide;
    m->FormClose(&action);
    QCOMPARE(action, widgets::caHide);
    QVERIFY(readFile(orderFile()) == file);
}

void OrdersTest::untidyFileIsReadAndWrittenCleanly() {
    // Bytes after each text, a name length byte above its capacity, 50 bytes after the last
    // whole record: all read as the order file's rules say, and written back tidy.
    std::string messy = record("Ольга", "2", "Сендвич", 'x') + record("B", "4", "Чай", '\x7f');
    messy[143] = static_cast<char>(255);
    messy += std::string(50, 'z');
    writeFile(orderFile(), messy);
    auto m = createMain();
    QCOMPARE(m->SG->RowCount(), 3);
    const std::string name = "B" + std::string(99, '\x7f');
    QVERIFY(m->SG->Cells(0, 2) == name);
    QVERIFY(m->SG->Cells(1, 2) == "4");
    m->SaveOrders();
    QVERIFY(readFile(orderFile()) == record("Ольга", "2", "Сендвич") + record(name, "4", "Чай"));
}

void OrdersTest::closeWithoutOrdersWritesNothing() {
    const std::string file = record("Иван", "3", "Чизкейк");
    writeFile(orderFile(), file);
    auto m = createMain();
    m->SG->DeleteRow(1);
    {
        const auto back = modal::When(modal::Is(m.get()), [&](QWidget*) { m->bBack->click(); });
        QCOMPARE(m->ShowModal(), widgets::mrCancel);
    }
    QVERIFY(readFile(orderFile()) == file);
    QFile::remove(orderFile());
    const auto close =
        modal::When(modal::Is(m.get()), [&](QWidget*) { m->close(); }); // the close control
    QCOMPARE(m->ShowModal(), widgets::mrCancel);
    QVERIFY(!QFile::exists(orderFile()));
}

// Shown again in the same run: the rows and the focused cell as they were left; clicking a speed
// button leaves the focus in the grid.
void OrdersTest::reopenShowsTableAsLeft() {
    auto m = createMain();
    setRows(*m->SG, {{"Иван", "3", "Чизкейк"}, {"Анна", "10", "Сендвич"}, {"Вера", "1", ""}});
    bool gridKeptFocus = false;
    auto inside = modal::When(modal::Is(m.get()), [&](QWidget*) {
        QVERIFY(QTest::qWaitForWindowActive(m.get()));
        m->SG->setFocus();
        m->SG->SetRow(3);
        m->SG->SetCol(2);
        QTest::mouseClick(m->bSort, Qt::LeftButton);
        gridKeptFocus = m->SG->hasFocus();
        m->bBack->click();
    });
    QCOMPARE(m->ShowModal(), widgets::mrCancel);
    QVERIFY(gridKeptFocus);
    QFile::remove(orderFile());
    int row = 0, col = 0;
    inside = modal::When(modal::Is(m.get()), [&](QWidget*) {
        row = m->SG->Row();
        col = m->SG->Col();
        m->close();
    });
    QCOMPARE(m->ShowModal(), widgets::mrCancel);
    QCOMPARE(row, 3);
    QCOMPARE(col, 2);
    QVERIFY(m->SG->Cells(0, 3) == "Иван"); // sorted before the first close
    QVERIFY(readFile(orderFile()) == record("Анна", "10", "Сендвич") + record("Вера", "1", "") +
                                         record("Иван", "3", "Чизкейк"));
}

void OrdersTest::failedSaveKeepsWindowOpenAndNextCloseWrites() {
    QVERIFY(QDir(programDir()).mkdir(QStringLiteral("nomers.dat")));
    const int lastResort = widgets::Application()->LastResortCatches();
    auto m = createMain();
    const std::vector<std::array<std::string, 3>> rows = {{"Иван", "3", "Чизкейк"},
                                                          {"Анна", "10", "Сендвич"}};
    setRows(*m->SG, rows);
    QString report;
    bool openAfterFailure = false;
    std::vector<std::array<std::string, 3>> rowsAfterFailure;
    std::unique_ptr<QTimer> answer;
    const auto inside = modal::When(modal::Is(m.get()), [&](QWidget*) {
        answer = modal::When(modal::IsMessageBox, [&](QWidget* box) {
            report = static_cast<QMessageBox*>(box)->text();
            QTimer::singleShot(0, m.get(), [&] {
                openAfterFailure = m->isVisible() && m->ModalResult() == widgets::mrNone;
                rowsAfterFailure = rowsOf(*m->SG);
                QDir(programDir()).rmdir(QStringLiteral("nomers.dat"));
                m->bBack->click();
            });
            QTest::keyClick(box, Qt::Key_Return); // OK
        });
        m->bBack->click();
    });
    QCOMPARE(m->ShowModal(), widgets::mrCancel);
    QVERIFY2(report.startsWith(QStringLiteral("Access denied.")), qPrintable(report));
    QVERIFY(openAfterFailure);
    QVERIFY(rowsAfterFailure == rows);
    QCOMPARE(widgets::Application()->LastResortCatches(), lastResort); // caught in the close step
    QVERIFY(readFile(orderFile()) ==
            record("Иван", "3", "Чизкейк") + record("Анна", "10", "Сендвич"));
}

// An order file held by another program: FormCreate's failure is reported, and the window exists
// with what the handler did before it.
void OrdersTest::failedLoadIsReportedAndCreationGoesOn() {
#ifndef Q_OS_UNIX
    QSKIP("holds the file with flock");
#else
    writeFile(orderFile(), record("Иван", "3", "Чизкейк"));
    QFile held(orderFile());
    QVERIFY(held.open(QIODevice::ReadOnly));
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    const int lastResort = widgets::Application()->LastResortCatches();
    QString report;
    const auto answer = modal::When(modal::IsMessageBox, [&](QWidget* box) {
        report = static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return); // OK
    });
    auto m = createMain();
    QVERIFY2(report.startsWith(QStringLiteral("Access denied.\r\n")), qPrintable(report));
    QVERIFY(m->SG->Cells(0, 0) == "Имя клиента");
    QCOMPARE(m->SG->RowCount(), 1);
    QCOMPARE(widgets::Application()->LastResortCatches(), lastResort);
#endif
}

// A command that fails (here the editor cannot be shown modally while it is visible) is reported,
// and the rest of the command does not run.
void OrdersTest::failedCommandIsReported() {
    auto m = createMain();
    const int lastResort = widgets::Application()->LastResortCatches();
    QString report;
    const auto answer = modal::When(modal::IsMessageBox, [&](QWidget* box) {
        report = static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return); // OK
    });
    fEdit->show();
    fEdit->eName->setText(QStringLiteral("Иван"));
    m->bAdd->click();
    fEdit->hide();
    QCOMPARE(report, widgets::TApplication::ReportText("Cannot make a visible window modal"));
    QCOMPARE(m->SG->RowCount(), 1);
    QCOMPARE(widgets::Application()->LastResortCatches(), lastResort);
}

// How the confirmation box is answered.
enum class Answer { Enter, Escape, No, CloseControl };

void OrdersTest::deleteAsksAndDeletesOnlyOnYes_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left"); // the names left, in order
    QTest::addColumn<int>("row");          // the current row afterwards
    const QStringList all{"Иван", "", "Анна"};
    // clang-format off
    QTest::newRow("Enter deletes, the next order moves up")               << 1 << int(Answer::Enter) << QStringList{"", "Анна"} << 1;
    QTest::newRow("Enter on the last row, the row above becomes current") << 3 << int(Answer::Enter) << QStringList{"Иван", ""} << 2;
    QTest::newRow("empty name")                                           << 2 << int(Answer::Enter) << QStringList{"Иван", "Анна"} << 2;
    QTest::newRow("Escape keeps")                                         << 3 << int(Answer::Escape) << all << 3;
    QTest::newRow("No keeps")                                             << 2 << int(Answer::No) << all << 2;
    QTest::newRow("close control keeps")                                  << 1 << int(Answer::CloseControl) << all << 1;
    // clang-format on
}

void OrdersTest::deleteAsksAndDeletesOnlyOnYes() {
    QFETCH(int, current);
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    QFETCH(int, row);
    auto m = createMain();
    setRows(*m->SG, {{"Иван", "3", "Чизкейк"}, {"", "1", "Сендвич"}, {"Анна", "10", ""}});
    m->SG->SetRow(current);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    const auto answering = modal::When(modal::IsMessageBox, [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (b->isVisibleTo(box))
                buttons << b->text();
        switch (Answer(answer)) {
        case Answer::Enter:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Answer::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::No:
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("&No"))
                    b->click();
            break;
        case Answer::CloseControl:
            box->close();
            break;
        }
    });
    m->bDel->click();
    QCOMPARE(caption, QStringLiteral("Требуется подтверждение"));
    const QStringList names{"Иван", "", "Анна"};
    QCOMPARE(text, QStringLiteral("Вы действительно хотите удалить заказ \"") + names[current - 1] +
                       QStringLiteral("\"?"));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(buttons, (QStringList{"&Yes", "&No"}));
    QStringList got;
    for (int r = 1; r < m->SG->RowCount(); ++r)
        got << QString::fromStdString(std::string(m->SG->Cells(0, r)));
    QCOMPARE(got, left);
    QCOMPARE(m->SG->Row(), row);
}

void OrdersTest::deleteAndSortOnEmptyTableDoNothing() {
    auto m = createMain();
    m->SG->SetRowCount(2);
    m->SG->SetCells(0, 1, "Иван");
    widgets::SetNextAnswer(widgets::mrYes);
    m->bDel->click();                                      // the only order
    QCOMPARE(widgets::NextAnswer(), int(widgets::mrNone)); // it was asked
    QCOMPARE(m->SG->RowCount(), 1);
    QCOMPARE(m->SG->Row(), 0);
    widgets::SetNextAnswer(widgets::mrYes);
    m->bDel->click();
    m->bSort->click();
    QCOMPARE(widgets::NextAnswer(), int(widgets::mrYes)); // nothing asked
    widgets::SetNextAnswer(widgets::mrNone);
    QCOMPARE(m->SG->RowCount(), 1);
    QVERIFY(m->SG->Cells(0, 0) == "Имя клиента");
}

void OrdersTest::sortOrdersByNameKeepingFocusedCell() {
    auto m = createMain();
    setRows(*m->SG,
            {{"вера", "1", "Чай"}, {"Борис", "2", "Кофе"}, {"анна", "3", ""}, {"Анна", "4", "x"}});
    m->SG->SetRow(3);
    m->SG->SetCol(1);
    m->bSort->click();
    QVERIFY(
        rowsOf(*m->SG) ==
        (std::vector<std::array<std::string, 3>>{
            {"анна", "3", ""}, {"Анна", "4", "x"}, {"Борис", "2", "Кофе"}, {"вера", "1", "Чай"}}));
    QCOMPARE(m->SG->Row(), 3);
    QCOMPARE(m->SG->Col(), 1);
    m->bSort->click(); // the two equal names change places again
    QVERIFY(m->SG->Cells(1, 1) == "4" && m->SG->Cells(1, 2) == "3");
    QVERIFY(m->SG->Cells(0, 0) == "Имя клиента");
}

// Where the system gives the program no thread (out of threads or memory), "Сортировать заказы"
// still sorts, on the program's own thread: exactly the order it gives with threads, and no
// error report. Enough orders that the sort keys are made in several parts.
void OrdersTest::sortWithoutThreadsGivesTheSameOrder() {
    const char* const names[] = {"Иванов", "иванова", "Пётр",  "ПЕТР",  "Ёлкин", "елкин",
                                 "Anna",   "anna",    "Борис", "борис", "Жанна", "вера"};
    std::vector<std::array<std::string, 3>> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back({std::string(names[(i * 7) % 12]) + " " + std::to_string(i % 97),
                        std::to_string(i % 10 + 1), "Чай"});
    QStringList reports;
    const auto answer = modal::When(modal::IsMessageBox, [&](QWidget* box) {
        reports << static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    std::vector<std::vector<std::array<std::string, 3>>> sorted;
    for (const bool threads : {true, false}) {
        std::optional<core::NoThreadsForTests> none;
        if (!threads)
            none.emplace();
        auto m = createMain();
        setRows(*m->SG, rows);
        m->bSort->click();
        sorted.push_back(rowsOf(*m->SG));
    }
    QCOMPARE(reports, QStringList());
    QVERIFY(sorted[0] != rows);
    QVERIFY(sorted[1] == sorted[0]);
}

// A sort or save of many orders shows the busy cursor while it runs and gives the pointer back
// after, also when the work fails; a few orders leave the pointer alone, and so does long work
// while no window of the program is on the screen (the load at start-up).
void OrdersTest::longWorkShowsTheBusyCursorUntilItEnds() {
    const int n = static_cast<int>(TMain::LongWorkRows) + 1;
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += record("Клиент " + std::to_string(n - i), "1", "Чизкейк");
    writeFile(orderFile(), bytes);
    auto m = createMain();
    QCOMPARE(m->SG->RowCount(), n + 1);
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        const widgets::BusyCursor hidden; // no window shown: nothing changes
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    m->show();
    QVERIFY(QTest::qWaitForWindowExposed(m.get()));

    // The table tells of the sort's result before the sort returns: the cursor then.
    int busySeen = 0;
    int changes = 0;
    auto look = [&] {
        ++changes;
        const QCursor* c = QGuiApplication::overrideCursor();
        busySeen += c && c->shape() == Qt::WaitCursor;
    };
    QAbstractItemModel* model = m->SG->model();
    connect(model, &QAbstractItemModel::dataChanged, this, look);
    connect(model, &QAbstractItemModel::layoutChanged, this, look);
    connect(model, &QAbstractItemModel::modelReset, this, look);
    m->bSort->click();
    QVERIFY(changes > 0);
    QCOMPARE(busySeen, changes);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(m->SG->Cells(0, 1) == "Клиент 1");

    // A save that fails: the name is a directory now.
    QVERIFY(QFile::remove(orderFile()));
    QVERIFY(QDir(programDir()).mkdir(QStringLiteral("nomers.dat")));
    bool failed = false;
    try {
        m->SaveOrders();
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!QGuiApplication::overrideCursor());

    auto few = createMain();
    few->show();
    setRows(*few->SG, {{"вера", "1", "Чай"}, {"Борис", "2", "Кофе"}});
    changes = busySeen = 0;
    disconnect(model, nullptr, this, nullptr);
    connect(few->SG->model(), &QAbstractItemModel::dataChanged, this, look);
    connect(few->SG->model(), &QAbstractItemModel::layoutChanged, this, look);
    few->bSort->click();
    QVERIFY(changes > 0);
    QCOMPARE(busySeen, 0);
}

// How the editor is closed.
enum class Close { Enter, Escape, SaveButton, CloseControl };

void OrdersTest::addAppendsWhatTheEditorHolds_data() {
    QTest::addColumn<int>("rows"); // orders before, the current row being 1
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("nomer"); // typed into the table number
    QTest::addColumn<QString>("dish");
    QTest::addColumn<int>("close");
    QTest::addColumn<bool>("added");
    // clang-format off
    QTest::newRow("Enter adds to an empty table") << 0 << "Иван" << "7" << "Сендвич" << int(Close::Enter) << true;
    QTest::newRow("Enter adds last")              << 2 << "Анна Петровна" << "10" << "Чизкейк" << int(Close::Enter) << true;
    QTest::newRow("the save button adds")         << 2 << "Olga" << "3" << "Крепкий кофе" << int(Close::SaveButton) << true;
    QTest::newRow("a name of spaces is kept")     << 1 << "  " << "2" << "Чай с сахаром" << int(Close::Enter) << true;
    QTest::newRow("an emptied dish is kept")      << 1 << "Иван" << "5" << "" << int(Close::Enter) << true;
    QTest::newRow("a long name is kept whole")    << 1 << QString(80, QChar(0x0416)) << "1" << "Десерт с мандарином" << int(Close::Enter) << true;
    QTest::newRow("empty name, Enter")            << 1 << "" << "4" << "Сендвич" << int(Close::Enter) << false;
    QTest::newRow("empty name, save button")      << 0 << "" << "4" << "Сендвич" << int(Close::SaveButton) << false;
    QTest::newRow("Escape")                       << 1 << "Иван" << "4" << "Сендвич" << int(Close::Escape) << false;
    QTest::newRow("close control")                << 0 << "Иван" << "4" << "Сендвич" << int(Close::CloseControl) << false;
    // clang-format on
}

void OrdersTest::addAppendsWhatTheEditorHolds() {
    QFETCH(int, rows);
    QFETCH(QString, name);
    QFETCH(QString, nomer);
    QFETCH(QString, dish);
    QFETCH(int, close);
    QFETCH(bool, added);
    auto m = createMain();
    std::vector<std::array<std::string, 3>> before;
    for (int r = 0; r < rows; ++r)
        before.push_back({"Клиент " + std::to_string(r), "1", "Чай"});
    setRows(*m->SG, before);
    m->show();
    QVERIFY(QTest::qWaitForWindowActive(m.get()));
    fEdit->eName->setText(QStringLiteral("left from before"));
    bool emptyAtOpening = false;
    const auto answering = modal::When(modal::Is(fEdit), [&](QWidget*) {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeWindow() == fEdit; }));
        emptyAtOpening = fEdit->eName->text().isEmpty();
        QWindow* win = fEdit->windowHandle();
        typeInto(win, name);
        QTest::keyClick(win, Qt::Key_Tab); // into the table number, its text selected
        typeInto(win, nomer);
        fEdit->CBZakaz->setEditText(dish);
        switch (Close(close)) {
        case Close::Enter:
            QTest::keyClick(win, Qt::Key_Return);
            break;
        case Close::Escape:
            QTest::keyClick(win, Qt::Key_Escape);
            break;
        case Close::SaveButton:
            fEdit->bSave->click();
            break;
        case Close::CloseControl:
            fEdit->close();
            break;
        }
    });
    m->bAdd->click();
    QVERIFY(emptyAtOpening);
    auto after = before;
    if (added)
        after.push_back({name.toStdString(), nomer.toStdString(), dish.toStdString()});
    QVERIFY(rowsOf(*m->SG) == after);
    QCOMPARE(m->SG->Row(), (rows == 0 && added) || rows > 0 ? 1 : 0);
}

void OrdersTest::secondAddOpensWithEmptyName() {
    auto m = createMain();
    m->show();
    QVERIFY(QTest::qWaitForWindowActive(m.get()));
    QStringList opened; // name, table number and dish at each opening
    auto addOne = [&](const QString& name, const QString& nomer, const QString& dish) {
        const auto answering = modal::When(modal::Is(fEdit), [&](QWidget*) {
            QVERIFY(QTest::qWaitFor([] { return QApplication::activeWindow() == fEdit; }));
            opened << fEdit->eName->text() + "|" + fEdit->SENomer->Text() + "|" +
                          fEdit->CBZakaz->currentText();
            QWindow* win = fEdit->windowHandle();
            typeInto(win, name);
            QTest::keyClick(win, Qt::Key_Tab);
            typeInto(win, nomer);
            fEdit->CBZakaz->setEditText(dish);
            QTest::keyClick(win, Qt::Key_Return);
        });
        m->bAdd->click();
    };
    addOne("Иван", "6", "Сендвич");
    addOne("Анна", "", "Чай с сахаром"); // the number left as the first order had it
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[1], QStringLiteral("|6|Сендвич"));
    QVERIFY(rowsOf(*m->SG) == (std::vector<std::array<std::string, 3>>{
                                  {"Иван", "6", "Сендвич"}, {"Анна", "6", "Чай с сахаром"}}));
}

// One order through the editor, as a user enters it.
void addOrder(TMain& m, const QString& name, const QString& nomer, const QString& dish) {
    const auto answering = modal::When(modal::Is(fEdit), [&](QWidget*) {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeWindow() == fEdit; }));
        QWindow* win = fEdit->windowHandle();
        typeInto(win, name);
        QTest::keyClick(win, Qt::Key_Tab);
        fEdit->SENomer->SetText(nomer);
        fEdit->CBZakaz->setEditText(dish);
        QTest::keyClick(win, Qt::Key_Return);
    });
    m.bAdd->click();
}

// The current order deleted, answering Yes.
void deleteCurrent(TMain& m) {
    const auto yes = modal::When(modal::IsMessageBox,
                                 [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    m.bDel->click();
}

// A session of commands on the orders of `file`: the table it leaves.
std::vector<std::array<std::string, 3>> runSession(TMain& m) {
    m.show();
    if (!QTest::qWaitForWindowActive(&m))
        qWarning("the orders window is not active");
    addOrder(m, "Глеб", "4", "Сок");
    m.SG->SetRow(1);
    deleteCurrent(m);
    m.bSort->click();
    addOrder(m, "Дина", "7", "Чизкейк");
    m.SG->SetRow(2);
    deleteCurrent(m);
    m.bSort->click();
    return rowsOf(*m.SG);
}

const std::string SessionFile = record("Вера", "2", "Кофе") + record("анна", "5", "Чай") +
                                record("Борис", "1", "") + record("Анна", "3", "Сок");

// Adds, deletes and sorts reach the disk as they are made: a window destroyed without closing
// (the program killed, or ended through Abort) leaves the order file as it was, and the next
// start shows the table as it was left. Closing then saves it, and the start after that shows
// the same again from the file alone.
void OrdersTest::commandsComeBackAfterAWindowThatNeverClosed() {
    writeFile(orderFile(), SessionFile);
    std::vector<std::array<std::string, 3>> shown;
    {
        auto m = createMain();
        shown = runSession(*m);
        QCOMPARE(shown.size(), std::size_t{4});
    }
    QVERIFY(readFile(orderFile()) == SessionFile);
    auto again = createMain();
    QVERIFY(rowsOf(*again->SG) == shown);
    QCOMPARE(again->SG->Row(), 1);
    {
        const auto back =
            modal::When(modal::Is(again.get()), [&](QWidget*) { again->bBack->click(); });
        again->ShowModal();
    }
    std::string saved;
    for (const auto& row : shown)
        saved += record(row[0], row[1], row[2]);
    QVERIFY(readFile(orderFile()) == saved);
    QVERIFY(QDir(programDir())
                .entryList({QStringLiteral(".nomers.dat*")}, QDir::Files | QDir::Hidden)
                .isEmpty());
    auto third = createMain();
    QVERIFY(rowsOf(*third->SG) == shown);
}

// Where no journal can be kept (its name taken by a folder), every command works as it did
// before, with no message; the close saves as ever.
void OrdersTest::commandsWorkAsBeforeWhereNoJournalCanBeWritten() {
    writeFile(orderFile(), SessionFile);
    std::vector<std::array<std::string, 3>> journaled;
    {
        auto m = createMain();
        journaled = runSession(*m);
    }
    init();
    writeFile(orderFile(), SessionFile);
    QVERIFY(QDir(programDir()).mkdir(QStringLiteral(".nomers.dat.journal")));
    const auto cleanup =
        qScopeGuard([] { QDir(programDir()).rmdir(QStringLiteral(".nomers.dat.journal")); });
    auto m = createMain();
    QVERIFY(runSession(*m) == journaled);
    m->hide();
    {
        const auto back = modal::When(modal::Is(m.get()), [&](QWidget*) { m->bBack->click(); });
        QCOMPARE(m->ShowModal(), widgets::mrCancel);
    }
    std::string saved;
    for (const auto& row : journaled)
        saved += record(row[0], row[1], row[2]);
    QVERIFY(readFile(orderFile()) == saved);
}

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    widgets::TApplication::exitNow = [](int code) {
        qFatal("the program would end with %d", code);
    };
    OrdersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "orders_test.moc"
