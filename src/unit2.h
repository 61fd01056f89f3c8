// The orders window: the order table, its painting, and its load from and save to the order file.
#pragma once

#include "widgets/forms.h"

#include <string>

class TMain : public widgets::TForm {
    Q_OBJECT
public:
    explicit TMain(QWidget* owner = nullptr);
};

extern TMain* Main;
extern std::string ADRES;
