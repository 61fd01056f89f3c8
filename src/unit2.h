// The orders window: the order table, its painting, its commands, and its load from and save to
// the order file.
#pragma once

#include "widgets/forms.h"
#include "widgets/speedbutton.h"
#include "widgets/stringgrid.h"

#include <memory>
#include <string>

class QFrame;
namespace Ui {
class TMain;
}

class TMain : public widgets::TForm {
    Q_OBJECT
public:
    explicit TMain(QWidget* owner = nullptr);
    ~TMain() override;

    QFrame* Panel1 = nullptr;
    widgets::TSpeedButton* bAdd = nullptr;
    widgets::TSpeedButton* bSort = nullptr;
    widgets::TSpeedButton* bDel = nullptr;
    widgets::TSpeedButton* bBack = nullptr;
    widgets::TStringGrid* SG = nullptr;

    // Appends the orders of the order file to the table; writes the table to the order file.
    void LoadOrders();
    void SaveOrders();

public slots:
    void bAddClick();
    void bBackClick();
    void bDelClick();
    void bSortClick();
    void FormClose(widgets::TCloseAction* CloseAction);
    void FormCreate();
    void SGDrawCell(int aCol, int aRow, const QRect& aRect, widgets::TGridDrawState aState);

private:
    std::unique_ptr<Ui::TMain> ui;
};

extern TMain* Main;
// The program directory: where the executable lies, ending with its separator (UTF-8).
extern std::string ADRES;
