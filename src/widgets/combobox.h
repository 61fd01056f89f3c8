// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TComboBox: a drop-down combo box that a screen reader names by its label, not by its text, and
// whose open list leaves a typed text alone.
#pragma once

#include <QComboBox>

namespace widgets {

// A QComboBox of its own class, so that the accessibility interfaces (accessibility.h) read it as
// a combo box named by its accessible name (the wording of its label), with its current text as
// its value. Qt's own combo box reads on Linux with its current text as its name: the dish field
// would be announced as "Бутерброд с сыром" rather than as the field it is.
//
// Editable, it keeps a typed text through its list as an editable drop-down does: opening the
// list highlights the entry that begins with the text (ignoring case), or none, and Enter in the
// open list takes the highlighted entry, or with none only closes the list. Qt's own highlights
// the entry chosen last, and Enter puts it in place of whatever was typed since.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);
    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace widgets
