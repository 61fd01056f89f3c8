// The about window: a two-line text and the way back to the main menu.
#pragma once

#include "widgets/forms.h"

#include <memory>

class QLabel;
class QPushButton;
namespace Ui {
class Tprogramma;
}

class Tprogramma : public widgets::TForm {
    Q_OBJECT
public:
    explicit Tprogramma(QWidget* owner = nullptr);
    ~Tprogramma() override;

    QPushButton* Button1 = nullptr;
    QLabel* Label1 = nullptr;

public slots:
    void Button1Click();

private:
    std::unique_ptr<Ui::Tprogramma> ui;
};

extern Tprogramma* programma;
