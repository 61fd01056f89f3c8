// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The about window: a two-line text and the way back to the main menu.
#include "unit4.h"

#include "widgets/application.h"

#include <QFont>
#include <QLabel>

Tprogramma* programma = nullptr;

namespace {

// Sizes the label to its text. The layout was drawn for a narrower default font than many
// desktops have; where the text would run past the window's right edge and be cut, the label's
// font is made smaller, in half points, only until the whole text shows.
void sizeToText(QLabel* label, int rightLimit) {
    label->adjustSize();
    QFont font = label->font();
    const bool points = font.pointSizeF() > 0;
    auto size = [&] { return points ? font.pointSizeF() : font.pixelSize(); };
    while (label->geometry().right() > rightLimit && size() > 6) {
        if (points)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        else
            font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
}

} // namespace

Tprogramma::Tprogramma(QWidget* owner) : widgets::TForm(owner) {
    setupUi(this);
    widgets::ConnectHandler(Button1, &QPushButton::clicked, this, &Tprogramma::Button1Click);
    // The window description separates the label's two lines by CR LF, but uic writes every
    // string without its carriage returns: put them back so the caption keeps its exact bytes.
    Label1->setText(Label1->text().replace(QLatin1Char('\n'), QLatin1String("\r\n")));
    // The size stored in the window description is only the one the label had at design time.
    sizeToText(Label1, width() - 1); // the last column of the window
}

Tprogramma::~Tprogramma() = default;

void Tprogramma::Button1Click() {
    Close();
}
