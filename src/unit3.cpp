// The order editor: the modal dialog in which one new order is entered.
#include "unit3.h"

TfEdit* fEdit = nullptr;

namespace Ui {
class TfEdit {}; // placeholder until the editor has its window description
} // namespace Ui

TfEdit::TfEdit(QWidget* owner) : widgets::TForm(owner) {}

TfEdit::~TfEdit() = default;

void TfEdit::FormShow() {}
