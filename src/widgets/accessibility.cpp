// How the program's windows read through the accessibility interfaces (screen readers).
#include "widgets/accessibility.h"

#include "widgets/forms.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace widgets {

namespace {

class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Window) {}
    QAccessible::Role role() const override {
        return static_cast<const TForm*>(widget())->HasDialogButtons() ? QAccessible::Dialog
                                                                       : QAccessible::Window;
    }
};

QAccessibleInterface* formFactory(const QString&, QObject* object) {
    if (auto* form = qobject_cast<TForm*>(object))
        return new FormAccessible(form); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

void InstallFormAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(formFactory);
        return true;
    }();
    (void)installed;
}

} // namespace widgets
