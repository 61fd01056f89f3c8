// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order editor: the modal dialog in which one new order is entered.
#include "unit3.h"

#include "core/tablenumber.h"
#include "widgets/spinedit.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

#include <string_view>

TfEdit* fEdit = nullptr;

namespace {

// A combo box turned by the wheel only while it has the focus, as the table-number field.
class WheelOnlyWithFocus : public QObject {
public:
    explicit WheelOnlyWithFocus(QWidget* watched) : QObject(watched) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        return e->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus();
    }
};

// The table number a text gives: a whole number, rounded and clamped to the field's range; a
// fraction in the decimal separator of the default locale; nothing when the whole text is not a
// number (empty, a sign alone, "1-2", letters...).
std::optional<int> readTableNumber(const QString& text, int min, int max) {
    const QString sep = QLocale().decimalPoint();
    const auto utf16 = [](const QString& s) {
        return std::u16string_view(QStringView(s).utf16(), static_cast<std::size_t>(s.size()));
    };
    return core::readNumber(utf16(text), utf16(sep), min, max);
}

} // namespace

TfEdit::TfEdit(QWidget* owner) : widgets::TForm(owner) {
    setupUi(this);
    connect(this, &TForm::OnShow, this, &TfEdit::FormShow);

    // Not centred: first shown at its designed place, later wherever the user left it.
    SetPlacement(Placement::Designed);
    move(property("DesignedPos").toPoint());

    // The table-number field reads what is typed or pasted by the table-number rule, and a screen
    // reader names its arrows, which show no text.
    SENomer->SetNumberReader(readTableNumber);
    SENomer->SetArrowNames(QStringLiteral("Больше"), QStringLiteral("Меньше"));

    // An editable combo box completes typed text by default, and its line edit stops at 32767
    // characters; the dish field does neither.
    CBZakaz->setCompleter(nullptr);
    CBZakaz->lineEdit()->setMaxLength(eName->maxLength());
    // A combo box takes the focus by the wheel too, and would then turn at once: here the wheel
    // turns it only once the user has put the focus there, as in the table-number field.
    CBZakaz->setFocusPolicy(Qt::StrongFocus);
    new WheelOnlyWithFocus(CBZakaz); // owned by the combo box
    // A screen reader names the dish field's text by its label too.
    CBZakaz->lineEdit()->setAccessibleName(CBZakaz->accessibleName());

    // The labels size themselves to their text.
    for (QLabel* label : {Label1, Label2, Label3})
        label->adjustSize();

    // The buttons' kind, default/cancel role and modal result are in the window description.
    for (QPushButton* b : {bSave, BitBtn2}) {
        const QString kind = b->property("Kind").toString();
        if (kind == QLatin1String("bkOK"))
            b->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, b));
        else if (kind == QLatin1String("bkCancel"))
            b->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, b));
        if (b->property("Default").toBool())
            SetDefaultButton(b);
        if (b->property("Cancel").toBool())
            SetCancelButton(b);
        if (const int result = b->property("ModalResult").toInt(); result != widgets::mrNone)
            SetButtonModalResult(b, result);
    }
}

TfEdit::~TfEdit() = default;

void TfEdit::FormShow() {
    eName->setFocus();
}
