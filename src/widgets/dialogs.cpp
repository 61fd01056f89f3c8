// The standard message dialog on QMessageBox.
#include "widgets/dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace widgets {

namespace {

int nextAnswer = mrNone;

QMessageBox::Icon iconFor(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int MessageDlg(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
               int /*helpCtx*/) {
    if (const int answer = std::exchange(nextAnswer, mrNone); answer != mrNone)
        return answer;
    QMessageBox box(iconFor(type), caption, msg);
    box.setTextFormat(Qt::PlainText); // a client name is never markup
    // ActionRole keeps the buttons in the order added: the Yes and No roles would be swapped by
    // the button layouts of some desktops (GNOME, macOS).
    QPushButton* const yes = buttons.testFlag(mbYes)
                                 ? box.addButton(QStringLiteral("&Yes"), QMessageBox::ActionRole)
                                 : nullptr;
    QPushButton* const no = buttons.testFlag(mbNo)
                                ? box.addButton(QStringLiteral("&No"), QMessageBox::ActionRole)
                                : nullptr;
    // Escape and the close control answer neither Yes nor No. QMessageBox routes both to its
    // escape button (without one it ignores them), so it gets one that is never shown.
    QPushButton* const cancel = box.addButton(QString(), QMessageBox::RejectRole);
    cancel->hide();
    box.setEscapeButton(cancel);
    if (QPushButton* const first = yes ? yes : no)
        box.setDefaultButton(first);
    box.exec();
    const QAbstractButton* const clicked = box.clickedButton();
    if (clicked && clicked == yes)
        return mrYes;
    if (clicked && clicked == no)
        return mrNo;
    return mrCancel;
}

void SetNextAnswer(int answer) {
    nextAnswer = answer;
}

int NextAnswer() {
    return nextAnswer;
}

} // namespace widgets
