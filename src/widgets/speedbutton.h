// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TSpeedButton: a push button that never takes the keyboard focus; its caption wraps onto a
// second line when it is too wide for the button.
#pragma once

#include <QToolButton>

namespace widgets {

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace widgets
