// The order editor: the modal dialog in which one new order is entered.
#include "unit3.h"

TfEdit* fEdit = nullptr;

TfEdit::TfEdit(QWidget* owner) : widgets::TForm(owner) {}
