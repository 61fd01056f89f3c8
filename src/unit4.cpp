// The about window: a two-line text and the way back to the main menu.
#include "unit4.h"

Tprogramma* programma = nullptr;

Tprogramma::Tprogramma(QWidget* owner) : widgets::TForm(owner) {}
