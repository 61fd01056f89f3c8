// The order editor: the modal dialog in which one new order is entered.
#include "unit3.h"

TfEdit* fEdit = nullptr;

// Placeholder until the editor's window description exists.
TfEdit::TfEdit(QWidget* owner) : widgets::TForm(owner) {}

TfEdit::~TfEdit() = default;

void TfEdit::FormShow() {}
