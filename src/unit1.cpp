// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main menu window: opens the orders window and the about window, and ends the program.
#include "unit1.h"

#include "unit2.h"
#include "unit4.h"
#include "widgets/application.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : widgets::TForm(owner) {
    setupUi(this);
    widgets::ConnectHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    widgets::ConnectHandler(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    widgets::ConnectHandler(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() {
    Hide();
    Main->ShowModal();
    Show();
}

void TForm1::Button2Click() {
    Hide();
    programma->ShowModal();
    Show();
}

void TForm1::Button3Click() {
    Close();
}
