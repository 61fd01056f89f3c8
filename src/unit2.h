// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The orders window: the order table, its painting, its commands, and its load from and save to
// the order file.
#pragma once

#include "ui_unit2.h"
#include "widgets/forms.h"
#include "widgets/speedbutton.h"
#include "widgets/stringgrid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace core {
class Journal;
}

class TMain : public widgets::TForm, private Ui::TMain {
    Q_OBJECT
public:
    explicit TMain(QWidget* owner = nullptr);
    ~TMain() override;

    // The controls, as the window description names them, in its order.
    // clang-format off
    using Ui::TMain::Panel1;
    using Ui::TMain::bAdd;
    using Ui::TMain::bSort;
    using Ui::TMain::bDel;
    using Ui::TMain::bBack;
    using Ui::TMain::SG;
    // clang-format on

    // Rows of a table from which loading, saving or sorting them takes a noticeable time: that
    // work shows the busy cursor.
    static constexpr std::size_t LongWorkRows = 20000;

    // Appends the orders of the order file to the table; writes the table to the order file.
    void LoadOrders();
    void SaveOrders();
    // Applies the journal of the changes made since the order file was last written, right
    // after a LoadOrders that did not fail; otherwise the journal is left as it is.
    void ReplayJournal();

    void bAddClick();
    void bBackClick();
    void bDelClick();
    void bSortClick();
    void FormClose(widgets::TCloseAction* CloseAction);
    void FormCreate();
    void SGDrawCell(int aCol, int aRow, const QRect& aRect, widgets::TGridDrawState aState);

private:
    // The load at start-up failed, and no save has succeeded since: the order file may hold
    // orders the table lacks.
    bool loadFailed_ = false;
    // Every change to the table since the last save, on the disk beside the order file.
    std::unique_ptr<core::Journal> journal_;
    std::uint64_t loadedSize_ = 0, loadedChecksum_ = 0;
};

extern TMain* Main;
// The program directory: where the executable lies, ending with its separator (UTF-8).
extern std::string ADRES;
