// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TComboBox: a drop-down combo box that a screen reader names by its label, not by its text, and
// whose open list leaves a typed text alone.
#include "widgets/combobox.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace widgets {

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    // The list's own handler of Enter is a filter on the list; one installed later runs first.
    view()->installEventFilter(this);
}

void TComboBox::showPopup() {
    QComboBox::showPopup();
    if (!isEditable())
        return;
    const QString typed = currentText();
    const int match = typed.isEmpty() ? -1 : findText(typed, Qt::MatchStartsWith);
    QAbstractItemView* const list = view();
    if (match < 0) {
        list->selectionModel()->clear(); // nothing highlighted, no current entry
        return;
    }
    const QModelIndex entry = model()->index(match, modelColumn(), rootModelIndex());
    list->setCurrentIndex(entry);
    list->scrollTo(entry);
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event) {
    // Qt acts on Enter in the open list when it is offered as a shortcut, before the key press.
    if (watched == view() && event->type() == QEvent::ShortcutOverride && isEditable()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !view()->currentIndex().isValid()) {
            hidePopup();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

} // namespace widgets
