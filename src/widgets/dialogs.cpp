// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The standard message dialog on QMessageBox.
#include "widgets/dialogs.h"

#include "widgets/application.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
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

// The message of a box, shown whole however long it is: wrapped at word boundaries, or anywhere
// in a word too long for a line, and scrolled once it would make the box taller than half the
// screen. The box's own label cuts a long word at its edge and grows without limit.
class MessageText : public QPlainTextEdit {
public:
    MessageText(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName(QStringLiteral("MessageText"));
        setPlainText(text);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::NoFocus); // the buttons keep the keyboard
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false); // on the box's own background, like a label
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {width_(), heightForWidth(width_())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (width == heightFor_.first)
            return heightFor_.second;
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc.setDefaultTextOption(option);
        doc.setPlainText(toPlainText());
        doc.setTextWidth(width);
        const int needed = static_cast<int>(std::ceil(doc.size().height())) +
                           fontMetrics().descent() + 2 * frameWidth();
        heightFor_ = {width, std::min(needed, limits().height())};
        return heightFor_.second;
    }

private:
    // At most half the screen each way (and no wider than a message box usually is).
    QSize limits() const {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QSize avail = screen ? screen->availableGeometry().size() : QSize(800, 600);
        return {std::min(avail.width() / 2, 500), avail.height() / 2};
    }
    // The widest line, within the limit.
    int width_() const {
        int widest = 0;
        const QFontMetrics metrics(font());
        for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
            if (widest >= limits().width())
                break;
        }
        return std::min(widest + 2 * frameWidth() + 4, limits().width());
    }

    mutable std::pair<int, int> heightFor_{-1, 0}; // the last width asked and its height
};

// Puts the message text in place of the box's label, with the same text.
void showWhole(QMessageBox& box, const QString& msg) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0)
        return; // another layout than Qt's own: the label stays
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    label->hide();
    grid->addWidget(new MessageText(msg, &box), row, column, rows, columns);
}

} // namespace

int MessageDlg(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
               int /*helpCtx*/) {
    if (const int answer = std::exchange(nextAnswer, mrNone); answer != mrNone)
        return answer;
    QMessageBox box(iconFor(type), caption, msg, QMessageBox::NoButton, TApplication::BoxOwner());
    box.setTextFormat(Qt::PlainText); // a client name is never markup
    showWhole(box, msg);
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
