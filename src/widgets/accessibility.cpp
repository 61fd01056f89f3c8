// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the program's windows read through the accessibility interfaces (screen readers).
#include "widgets/accessibility.h"

#include "widgets/combobox.h"
#include "widgets/forms.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace widgets {

namespace {

// The role is worked out at each query, not stored, so the answer follows the form's buttons as
// they are at that moment: a form given a default or cancel button after this object was made
// reads as a dialog from then on. The cast relies on the constructor taking nothing but a TForm.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}
    QAccessible::Role role() const override {
        return static_cast<const TForm*>(widget())->HasDialogButtons() ? QAccessible::Dialog
                                                                       : QAccessible::Window;
    }
};

// A combo box as Qt presents one (its drop-down list and, when editable, its text field as its
// children; opening the list as its action), but named by its accessible name, with its current
// text as its value.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(TComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // Without an accessible name the current text stands in, so Name and Value then give
            // the same string.
            if (!box()->accessibleName().isEmpty())
                return box()->accessibleName();
            return box()->currentText();
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // childCount, child and indexOfChild must keep one numbering: 0 is the list, 1 the line edit,
    // which counts only while the box is editable. For a box that is not editable, the count is 1
    // and child(1) is null.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.expandable = true;
        st.expanded = box()->view() && box()->view()->isVisible();
        st.editable = box()->isEditable();
        return st;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both names of actionNames' own pair toggle the list: a visible one is closed, a hidden
        // one opened. Other names, such as the inherited ones listed after them, go to the base
        // class.
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

private:
    TComboBox* box() const { return static_cast<TComboBox*>(widget()); }
};

// The class name Qt passes is ignored; qobject_cast also matches derived classes, so a TfEdit gets
// a FormAccessible. Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* formFactory(const QString&, QObject* object) {
    // Owned by Qt's accessibility cache.
    if (auto* form = qobject_cast<TForm*>(object))
        return new FormAccessible(form);
    if (auto* box = qobject_cast<TComboBox*>(object))
        return new ComboBoxAccessible(box);
    return nullptr;
}

} // namespace

void InstallFormAccessibility() {
    // The initialiser of a local static runs on the first call only, so later calls install
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(formFactory);
        return true;
    }();
    (void)installed;
}

} // namespace widgets
