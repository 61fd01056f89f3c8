// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The about window: a two-line text and the way back to the main menu.
#pragma once

#include "ui_unit4.h"
#include "widgets/forms.h"

class Tprogramma : public widgets::TForm, private Ui::Tprogramma {
    Q_OBJECT
public:
    explicit Tprogramma(QWidget* owner = nullptr);
    ~Tprogramma() override;

    // The controls, as the window description names them.
    using Ui::Tprogramma::Button1;
    using Ui::Tprogramma::Label1;

    void Button1Click();
};

extern Tprogramma* programma;
