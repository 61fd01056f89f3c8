// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order editor: the modal dialog in which one new order is entered.
#pragma once

#include "ui_unit3.h"
#include "widgets/forms.h"

class TfEdit : public widgets::TForm, private Ui::TfEdit {
    Q_OBJECT
public:
    explicit TfEdit(QWidget* owner = nullptr);
    ~TfEdit() override;

    // What the add command uses: eName->text(), SENomer->Text() ("1" to "10" once the dialog has
    // closed), CBZakaz->currentText(), ModalResult(), ShowModal(). The controls in the window
    // description's order.
    // clang-format off
    using Ui::TfEdit::eName;
    using Ui::TfEdit::Label1;
    using Ui::TfEdit::SENomer;
    using Ui::TfEdit::Label2;
    using Ui::TfEdit::CBZakaz;
    using Ui::TfEdit::Label3;
    using Ui::TfEdit::bSave;
    using Ui::TfEdit::BitBtn2;
    // clang-format on

    void FormShow();
};

extern TfEdit* fEdit;
