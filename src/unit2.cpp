// The orders window: the order table, its painting, and its load from and save to the order file.
#include "unit2.h"

TMain* Main = nullptr;
std::string ADRES;

TMain::TMain(QWidget* owner) : widgets::TForm(owner) {
    setWindowTitle(QStringLiteral("Меню заказов"));
}
