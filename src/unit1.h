// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main menu window: opens the orders window and the about window, and ends the program.
#pragma once

#include "ui_unit1.h"
#include "widgets/forms.h"

class TForm1 : public widgets::TForm, private Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // The controls, as the window description names them.
    using Ui::TForm1::Button1;
    using Ui::TForm1::Button2;
    using Ui::TForm1::Button3;

    void Button1Click();
    void Button2Click();
    void Button3Click();
};

extern TForm1* Form1;
