// The about window: a two-line text and the way back to the main menu.
#pragma once

#include "widgets/forms.h"

class Tprogramma : public widgets::TForm {
    Q_OBJECT
public:
    explicit Tprogramma(QWidget* owner = nullptr);
};

extern Tprogramma* programma;
