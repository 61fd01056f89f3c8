// The order editor: the modal dialog in which one new order is entered.
#pragma once

#include "widgets/forms.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace widgets {
class TSpinEdit;
}
namespace Ui {
class TfEdit;
}

class TfEdit : public widgets::TForm {
    Q_OBJECT
public:
    explicit TfEdit(QWidget* owner = nullptr);
    ~TfEdit() override;

    // What the add command uses: eName->text(), SENomer->Text() ("1" to "10" once the dialog has
    // closed), CBZakaz->currentText(), ModalResult(), ShowModal().
    QLineEdit* eName = nullptr;
    QLabel* Label1 = nullptr;
    widgets::TSpinEdit* SENomer = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* CBZakaz = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* bSave = nullptr;
    QPushButton* BitBtn2 = nullptr;

public slots:
    void FormShow();

private:
    std::unique_ptr<Ui::TfEdit> ui;
};

extern TfEdit* fEdit;
