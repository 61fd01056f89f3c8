// The main menu window: opens the orders window and the about window, and ends the program.
#pragma once

#include "widgets/forms.h"

#include <memory>

class QPushButton;
namespace Ui {
class TForm1;
}

class TForm1 : public widgets::TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();

private:
    std::unique_ptr<Ui::TForm1> ui;
};

extern TForm1* Form1;
