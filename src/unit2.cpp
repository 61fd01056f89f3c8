// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The orders window: the order table, its painting, its commands, and its load from and save to
// the order file.
#include "unit2.h"

#include "core/contacts.h"
#include "core/journal.h"
#include "core/orderfile.h"
#include "unit3.h"
#include "widgets/application.h"
#include "widgets/busycursor.h"
#include "widgets/dialogs.h"
#include "widgets/spinedit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

TMain* Main = nullptr;
std::string ADRES;

namespace {

// Loaded orders go straight into the grid's rows; its views learn of them once, at the end of
// the load, also when the load fails part-way.
class GridSink : public core::RowSink {
    // A file may claim more records than it will give (sparse, or cut meanwhile): past this many,
    // rows are not reserved ahead but added as they come.
    static constexpr std::uint64_t MaxHint = 8'000'000;

public:
    explicit GridSink(widgets::TStringGrid& grid) : append_(grid) {}
    // Room for the whole file at once: no store regrows, nothing is copied while rows arrive.
    // The cells' bytes are not known before they are read; their most is reserved, which takes
    // no physical memory until rows are written there (on Windows it is committed at once: see
    // RowStore::reserve).
    // Rows that come in whole stores bring their own room, and the empty grid of the start-up
    // takes the first such store over as it is.
    void expect(std::uint64_t records, bool inStores) override {
        if (inStores)
            return;
        const std::size_t rows =
            static_cast<std::size_t>(std::min<std::uint64_t>(records, MaxHint));
        append_.Reserve(rows, rows * (core::RecordSize - 3));
    }
    void appendRow(std::string_view name, std::string_view nomer, std::string_view zakaz) override {
        const std::array<std::string_view, 3> cells{name, nomer, zakaz};
        append_.AppendRow(cells);
    }
    void appendRows(core::RowStore&& rows) override { append_.AppendRows(std::move(rows)); }

private:
    widgets::TStringGrid::Appender append_;
};

// The journal's replay works on the grid's data rows: its row r is grid row r + 1. At its first
// change it takes the rows out of the grid and changes them on their own, and hands them back in
// one bulk append at the end: a day's adds one by one through the grid cost the start-up twenty
// times what the load does.
class GridTable : public core::JournalTable {
public:
    explicit GridTable(widgets::TStringGrid& grid) : grid_(grid) {}

    // The rows back in the grid, once the replay is over. An empty grid takes them over whole.
    void finish() {
        if (std::exchange(taken_, false)) {
            widgets::TStringGrid::Appender append(grid_);
            append.AppendRows(std::move(rows_));
        }
    }

    std::size_t rowCount() const override {
        return taken_ ? rows_.size() : static_cast<std::size_t>(grid_.RowCount() - 1);
    }
    std::string_view cell(std::size_t row, int column) const override {
        return taken_ ? rows_.cell(row, column) : grid_.Cells(column, static_cast<int>(row) + 1);
    }
    void appendRow(const std::array<std::string_view, 3>& cells) override { rows().append(cells); }
    void deleteRow(std::size_t row) override { rows().erase(row); }
    void permuteRows(std::span<const std::uint32_t> oldOfNew) override { rows().permute(oldOfNew); }

private:
    core::RowStore& rows() {
        if (!taken_) {
            rows_ = grid_.TakeDataRows();
            taken_ = true;
        }
        return rows_;
    }
    widgets::TStringGrid& grid_;
    core::RowStore rows_;
    bool taken_ = false;
};

// A data row's three cells, as the journal records them.
std::array<std::string_view, 3> rowCells(const widgets::TStringGrid& grid, int row) {
    return {grid.Cells(0, row), grid.Cells(1, row), grid.Cells(2, row)};
}

std::string orderFilePath() {
    return ADRES + std::string(core::OrderFileName);
}

// Long work keeps the program from input: the pointer shows it, and comes back on every way out.
bool longWork(const widgets::TStringGrid& grid) {
    return static_cast<std::size_t>(grid.RowCount()) > TMain::LongWorkRows;
}

} // namespace

TMain::TMain(QWidget* owner) : widgets::TForm(owner) {
    setupUi(this);
    connect(this, &TForm::OnCreate, this, &TMain::FormCreate);
    connect(this, &TForm::OnClose, this, &TMain::FormClose);
    widgets::ConnectHandler(SG, &widgets::TStringGrid::OnDrawCell, this, &TMain::SGDrawCell);
    widgets::ConnectHandler(bAdd, &QToolButton::clicked, this, &TMain::bAddClick);
    widgets::ConnectHandler(bSort, &QToolButton::clicked, this, &TMain::bSortClick);
    widgets::ConnectHandler(bDel, &QToolButton::clicked, this, &TMain::bDelClick);
    widgets::ConnectHandler(bBack, &QToolButton::clicked, this, &TMain::bBackClick);
}

TMain::~TMain() = default;

void TMain::FormCreate() {
    SG->SetFontHeight(16);
    ADRES = core::programDirectory();
    SG->SetCells(0, 0, "Имя клиента");
    SG->SetCells(1, 0, "№ стола");
    SG->SetCells(2, 0, "Название Блюда");
    SG->SetColWidths(0, 260);
    SG->SetColWidths(1, 70);
    SG->SetColWidths(2, 170);
    // A load that fails leaves bytes this run has not read: the flag stays set when it raises.
    loadFailed_ = true;
    LoadOrders();
    loadFailed_ = false;
    ReplayJournal();
}

void TMain::FormClose(widgets::TCloseAction* /*CloseAction: left as caHide*/) {
    if (SG->RowCount() != 1)
        SaveOrders();
    else if (journal_)
        journal_->discard(); // the file stays as it was, and so its orders come back
}

void TMain::LoadOrders() {
    const widgets::BusyCursor busy; // the file's size is not known before it is opened
    GridSink sink(*SG);
    journal_ = std::make_unique<core::Journal>(orderFilePath()); // beside the file it loads
    const core::LoadedFile loaded = core::loadOrders(orderFilePath(), sink);
    loadedSize_ = loaded.size;
    loadedChecksum_ = loaded.checksum;
}

void TMain::ReplayJournal() {
    // A load that failed leaves the journal as it is, for the next start.
    if (!journal_ || loadFailed_)
        return;
    const widgets::BusyCursor busy(longWork(*SG));
    GridTable table(*SG);
    journal_->replay({loadedSize_, loadedChecksum_}, table);
    table.finish();
}

void TMain::SaveOrders() {
    const widgets::BusyCursor busy(longWork(*SG));
    // After a failed load, the first save that succeeds keeps the old file aside: the table may
    // lack orders that only it holds.
    const core::FileStamp saved = core::saveOrders(
        orderFilePath(), core::StoreRows(SG->DataRows()), core::osFileSystem(),
        core::SavePlan::forThisMachine(),
        loadFailed_ ? core::OldContent::Unread : core::OldContent::Read);
    loadFailed_ = false;
    if (journal_)
        journal_->saved(saved);
}

void TMain::SGDrawCell(int aCol, int aRow, const QRect& aRect, widgets::TGridDrawState) {
    widgets::TCanvas& canvas = SG->Canvas();
    const std::int32_t SZ = SG->FontHeight();
    // The grid font gets its height back on every way out.
    const auto restore = qScopeGuard([this, SZ] { SG->SetFontHeight(SZ); });
    canvas.FillRect(aRect);
    SG->SetFontHeight(SG->FontHeight() - 3);
    canvas.TextOut(aRect.left() + 2, aRect.top() + 2, SG->Cells(aCol, aRow));
}

void TMain::bAddClick() {
    fEdit->eName->setText(QString());
    fEdit->SetModalResult(widgets::mrNone);
    fEdit->ShowModal();
    if (fEdit->eName->text().isEmpty())
        return;
    if (fEdit->ModalResult() != widgets::mrOk)
        return;
    SG->SetRowCount(SG->RowCount() + 1);
    // The texts as the editor holds them now, untrimmed; the file's limits apply only on saving.
    const int row = SG->RowCount() - 1;
    SG->SetCells(0, row, fEdit->eName->text().toStdString());
    SG->SetCells(1, row, fEdit->SENomer->Text().toStdString());
    SG->SetCells(2, row, fEdit->CBZakaz->currentText().toStdString());
    if (journal_)
        journal_->recordAdd(static_cast<std::size_t>(row - 1), rowCells(*SG, row));
}

void TMain::bDelClick() {
    if (SG->RowCount() == 1)
        return;
    const int row = SG->Row();
    const std::string_view name = SG->Cells(0, row);
    const QString msg = QStringLiteral("Вы действительно хотите удалить заказ ") +
                        QLatin1Char('"') +
                        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                        QLatin1Char('"') + QLatin1Char('?');
    if (widgets::MessageDlg(QStringLiteral("Требуется подтверждение"), msg, widgets::mtConfirmation,
                            widgets::mbYes | widgets::mbNo, 0) != widgets::mrYes)
        return;
    // The cells the delete takes, so that a replay deletes this row and no other.
    const std::array<std::string, 3> cells{std::string(SG->Cells(0, row)),
                                           std::string(SG->Cells(1, row)),
                                           std::string(SG->Cells(2, row))};
    SG->DeleteRow(row);
    if (journal_)
        journal_->recordDelete(static_cast<std::size_t>(row - 1), {cells[0], cells[1], cells[2]});
}

void TMain::bSortClick() {
    if (SG->RowCount() == 1)
        return;
    const widgets::BusyCursor busy(longWork(*SG));
    const std::vector<std::uint32_t> order = SG->SortColRow(true, 0);
    if (journal_)
        journal_->recordSort(order);
}

void TMain::bBackClick() {
    Close();
}
