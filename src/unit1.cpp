// The main menu window: opens the orders window and the about window, and ends the program.
#include "unit1.h"

#include "ui_unit1.h"
#include "unit2.h"
#include "unit4.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : widgets::TForm(owner), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() {
    Hide();
    Main->ShowModal();
    Show();
}

void TForm1::Button2Click() {
    Hide();
    programma->ShowModal();
    Show();
}

void TForm1::Button3Click() {
    Close();
}
