// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TSpeedButton: a push button that never takes the keyboard focus; its caption wraps onto a
// second line when it is too wide for the button.
#include "widgets/speedbutton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace widgets {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus); // clicking it leaves the focus where it was
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    opt.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    // The caption centred, wrapped at word boundaries when one line is too wide.
    QRect area = rect().adjusted(3, 3, -3, -3);
    if (opt.state & (QStyle::State_Sunken | QStyle::State_On))
        area.translate(1, 1);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

} // namespace widgets
