// The order editor: the modal dialog in which one new order is entered.
#pragma once

#include "widgets/forms.h"

class TfEdit : public widgets::TForm {
    Q_OBJECT
public:
    explicit TfEdit(QWidget* owner = nullptr);
};

extern TfEdit* fEdit;
