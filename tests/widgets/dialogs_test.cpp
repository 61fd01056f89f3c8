// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The message box as a user meets it: what it shows, and every way of answering it.
#include "widgets/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

using namespace widgets;

namespace {

// What the box showed when it came up, and whether the answer had to be forced.
struct Seen {
    // Stays false when the callback gives up before the box is active, in which case the fields
    // below keep their defaults. That is why tests check it before comparing anything else.
    bool shown = false;
    bool forced = false; // the answer did not close the box
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool iconPainted = false;
    QStringList buttons; // visible buttons, left to right
    QString defaultButton;
    // Empty when the focus is on something other than a button, or nowhere.
    QString focused;
    bool appModal = false;
    // Kept only to compare addresses; nothing is called through it.
    QWidget* owner = nullptr;
};

// Accepts null, for which qobject_cast also gives null, so a missing focus widget reads as an
// empty string.
QString textOf(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b ? b->text() : QString();
}

using Answer = std::function<void(QMessageBox*)>;

// Once the next modal box is up, notes what it shows and answers it with `act`; a box still open
// a while later is closed by force (and that is noted), so no test can hang.
void answerNextBox(Seen& seen, Answer act) {
    // Call this before MessageDlg, which does not return until the box is answered: the zero timer
    // fires inside the event loop that the box runs. `seen` is held by reference and must outlive
    // that call, while `act` is copied.
    QTimer::singleShot(0, [&seen, act] {
        QPointer<QMessageBox> box;
        // Polls while events are processed. Another modal widget on top, such as the asking window
        // in ownedByTheWindowThatAsked, fails the cast and counts as not yet. On timeout the macro
        // returns from this lambda only, not from the test.
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr, 5000);
        // Armed before the wait for activation, so it also covers a box that never becomes active
        // or an answer that stops halfway. The QPointer turns null once the box is destroyed, and
        // the test of it comes first, so a late timer does not touch a `seen` that has gone out of
        // scope.
        QTimer::singleShot(3000, [&seen, box] {
            if (box && box->isVisible()) {
                seen.forced = true;
                box->done(0);
            }
        });
        // Focus and key presses depend on the window being active, so nothing is recorded or
        // answered earlier.
        QVERIFY(QTest::qWaitForWindowActive(box));
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        seen.iconPainted = !box->iconPixmap().isNull();
        seen.appModal = box->windowModality() == Qt::ApplicationModal;
        seen.owner = box->parentWidget();
        auto buttons = box->findChildren<QPushButton*>();
        buttons.removeIf([&](QPushButton* b) { return !b->isVisibleTo(box); });
        // findChildren returns buttons in object-tree order, which says nothing of their place on
        // screen. Positions are mapped to the box because a button's own x is relative to its
        // direct parent.
        std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        for (QPushButton* b : buttons) {
            seen.buttons << b->text();
            if (b->isDefault())
                seen.defaultButton = b->text();
        }
        seen.focused = textOf(QApplication::focusWidget());
        // Must come last: the answer may close the box, after which there would be nothing left to
        // read.
        act(box);
    });
}

// Matches the whole text, mnemonic ampersand included: "&Yes" finds the button, "Yes" does not.
// Returns null when there is no match.
QPushButton* button(QMessageBox* box, const QString& text) {
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A style whose only difference is the button order of the desktop it stands for.
class ButtonLayoutStyle : public QProxyStyle {
public:
    // Builds a fresh base style by name, which the proxy then owns. The application's current
    // style object could not be wrapped instead, since QApplication::setStyle deletes it when the
    // new one is installed.
    ButtonLayoutStyle(const QString& base, int layout)
        : QProxyStyle(QStyleFactory::create(base)), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    int layout_;
};

// The tag, the quotes and the ampersand are there on purpose: each would be lost or altered if the
// text were treated as markup.
const QString deleteQuestion =
    QStringLiteral("Вы действительно хотите удалить заказ \"<b>Иван</b> & Co\"?");

} // namespace

// Test table columns store their values by metatype, and this declares the std::function alias as
// one. The macro belongs at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, while the application still has its own style, so that
    // buttonOrderOnEveryDesktop can put it back.
    void initTestCase() { styleName_ = QApplication::style()->name(); }

    void showsTheQuestion() {
        Seen seen;
        answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        MessageDlg("Требуется подтверждение", deleteQuestion, mtConfirmation, {mbYes, mbNo}, 0);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Требуется подтверждение"));
        QCOMPARE(seen.text, deleteQuestion);
        QCOMPARE(seen.format, Qt::PlainText); // the name shows as typed, not as markup
        QCOMPARE(seen.icon, QMessageBox::Question);
        QVERIFY(seen.iconPainted);
        QVERIFY(seen.appModal);
        QCOMPARE(seen.buttons, QStringList({"&Yes", "&No"}));
        QCOMPARE(seen.defaultButton, QStringLiteral("&Yes"));
        QCOMPARE(seen.focused, QStringLiteral("&Yes"));
    }

    // The box belongs to the window that asked, the modal window on top: it stays above that
    // window and has no taskbar entry of its own.
    void ownedByTheWindowThatAsked() {
        // Shown and exposed before the question is asked, so that it is already the active modal
        // window when MessageDlg runs.
        QWidget asking;
        asking.setWindowModality(Qt::ApplicationModal);
        asking.show();
        QVERIFY(QTest::qWaitForWindowExposed(&asking));
        Seen seen;
        answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        MessageDlg("Требуется подтверждение", deleteQuestion, mtConfirmation, {mbYes, mbNo}, 0);
        QVERIFY(seen.shown);
        QCOMPARE(seen.owner, &asking);
    }

    // A name too long for one line, or for the screen: the box stays on the screen with both
    // buttons, and its message is all there to read, wrapped (inside the word too) or scrolled.
    void longMessage_data() {
        QTest::addColumn<int>("length"); // of a one-word client name
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("150 characters") << 150 << false;
        QTest::newRow("108000 characters") << 108000 << true;
    }
    void longMessage() {
        QFETCH(int, length);
        QFETCH(bool, scrolls);
        // The name has no spaces, so wrapping at word boundaries alone could not make it fit.
        const QString msg = QStringLiteral("Вы действительно хотите удалить заказ \"%1\"?")
                                .arg(QString(length, u'Я'));
        Seen seen;
        QRect screen, box, yes, no;
        QString shown;
        // -1 means no text widget was found. For the short name a scrollRange of -1 would still
        // pass as "does not scroll", but wideBy would then differ from 0 and fail the test.
        int wideBy = -1, scrollRange = -1;
        // Measured here because the box is up only until the Escape at the end. All rectangles are
        // in global coordinates, so they can be compared: the frame includes the title bar, and
        // the available geometry leaves out space such as a taskbar.
        answerNextBox(seen, [&](QMessageBox* b) {
            screen = b->screen()->availableGeometry();
            box = b->frameGeometry();
            yes = QRect(button(b, "&Yes")->mapToGlobal(QPoint()), button(b, "&Yes")->size());
            no = QRect(button(b, "&No")->mapToGlobal(QPoint()), button(b, "&No")->size());
            if (auto* text = b->findChild<QPlainTextEdit*>()) {
                shown = text->toPlainText();
                qreal widest = 0;
                // The message has no line break, so its first block is the whole text. With a
                // break in it, only the first paragraph would be measured.
                const QTextLayout* layout = text->document()->firstBlock().layout();
                for (int i = 0; i < layout->lineCount(); ++i)
                    widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
                // A yes or no despite the name: 0 when the widest line fits the viewport, 1 when
                // it does not.
                wideBy = widest > text->viewport()->width();
                // The maximum is 0 when every line is visible at once, and above 0 when there is
                // something to scroll to.
                scrollRange = text->verticalScrollBar()->maximum();
            }
            QTest::keyClick(b, Qt::Key_Escape);
        });
        MessageDlg("Требуется подтверждение", msg, mtConfirmation, {mbYes, mbNo}, 0);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, msg); // the message itself is unchanged
        QCOMPARE(shown, msg);     // and all of it is in the box
        QVERIFY2(screen.contains(box), qPrintable(QStringLiteral("box %1x%2 at %3,%4")
                                                      .arg(box.width())
                                                      .arg(box.height())
                                                      .arg(box.x())
                                                      .arg(box.y())));
        QVERIFY(box.contains(yes) && box.contains(no));
        QCOMPARE(wideBy, 0); // no line runs past the box's edge
        QCOMPARE(scrollRange > 0, scrolls);
    }

    void answers_data() {
        QTest::addColumn<Answer>("act");
        QTest::addColumn<int>("result");
        // The focus widget is looked up when the answer runs, not when the row is built, so the
        // key goes where a user's key press would.
        auto key = [](Qt::Key k) {
            return Answer([k](QMessageBox*) { QTest::keyClick(QApplication::focusWidget(), k); });
        };
        // A failed check leaves only the inner lambda. The box then stays open until the timer in
        // answerNextBox forces it shut, and answers() reports that.
        auto click = [](const char* text) {
            return Answer([text](QMessageBox* box) {
                QPushButton* b = button(box, text);
                QVERIFY(b);
                QTest::mouseClick(b, Qt::LeftButton);
            });
        };
        QTest::newRow("Enter answers Yes") << key(Qt::Key_Return) << int(mrYes);
        QTest::newRow("keypad Enter answers Yes") << key(Qt::Key_Enter) << int(mrYes);
        QTest::newRow("click Yes") << click("&Yes") << int(mrYes);
        QTest::newRow("click No") << click("&No") << int(mrNo);
        // The result is mrCancel although the box offers no Cancel button.
        QTest::newRow("Escape cancels") << key(Qt::Key_Escape) << int(mrCancel);
        QTest::newRow("close control cancels")
            << Answer([](QMessageBox* box) { QVERIFY(box->windowHandle()->close()); })
            << int(mrCancel);
        // Yes has the focus at first and one Tab moves it to No. Return must then press the
        // focused button, not the one that was the default when the box opened.
        QTest::newRow("Enter on the focused No") << Answer([](QMessageBox*) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(textOf(QApplication::focusWidget()), QStringLiteral("&No"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }) << int(mrNo);
        // With two buttons the focus goes from Yes to No and back to Yes, which also shows that
        // nothing else in the box takes a Tab stop.
        QTest::newRow("Tab wraps round to Yes") << Answer([](QMessageBox*) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(textOf(QApplication::focusWidget()), QStringLiteral("&Yes"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }) << int(mrYes);
    }

    void answers() {
        QFETCH(Answer, act);
        QFETCH(int, result);
        Seen seen;
        answerNextBox(seen, act);
        const int answer =
            MessageDlg("Требуется подтверждение", deleteQuestion, mtConfirmation, mbYes | mbNo, 0);
        QVERIFY(seen.shown);
        // A forced close makes MessageDlg return as well, so the result alone could not prove that
        // the answer worked.
        QVERIFY2(!seen.forced, "the answer did not close the box");
        QCOMPARE(answer, result);
    }

    void buttonOrderOnEveryDesktop_data() {
        QTest::addColumn<int>("layout");
        // clang-format off
        QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("macOS")   << int(QDialogButtonBox::MacLayout);
        QTest::newRow("KDE")     << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("GNOME")   << int(QDialogButtonBox::GnomeLayout);
        QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
        // clang-format on
    }

    // Each layout would by itself place the buttons by its own desktop's custom; the box is
    // expected to show Yes before No under all of them.
    void buttonOrderOnEveryDesktop() {
        QFETCH(int, layout);
        QApplication::setStyle(new ButtonLayoutStyle(styleName_, layout));
        Seen seen;
        answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        MessageDlg("Требуется подтверждение", deleteQuestion, mtConfirmation, {mbYes, mbNo}, 0);
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the altered style to later tests.
        QApplication::setStyle(styleName_);
        QCOMPARE(seen.buttons, QStringList({"&Yes", "&No"}));
        QCOMPARE(seen.defaultButton, QStringLiteral("&Yes"));
    }

    void iconOfEachType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("icon");
        // clang-format off
        QTest::newRow("warning")      << int(mtWarning) << int(QMessageBox::Warning);
        QTest::newRow("error")        << int(mtError) << int(QMessageBox::Critical);
        QTest::newRow("information")  << int(mtInformation) << int(QMessageBox::Information);
        QTest::newRow("confirmation") << int(mtConfirmation) << int(QMessageBox::Question);
        QTest::newRow("custom")       << int(mtCustom) << int(QMessageBox::NoIcon);
        // clang-format on
    }

    void iconOfEachType() {
        QFETCH(int, type);
        QFETCH(int, icon);
        Seen seen;
        answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        // Escape must give mrCancel for every message type, not only for confirmations.
        QCOMPARE(MessageDlg("c", "m", TMsgDlgType(type), {mbYes, mbNo}, 0), int(mrCancel));
        QCOMPARE(int(seen.icon), icon);
    }

    // With No as the sole button, it must take both the default role and the focus, so that Return
    // gives mrNo.
    void onlyTheButtonsAsked() {
        Seen seen;
        answerNextBox(seen, [](QMessageBox*) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(MessageDlg("c", "m", mtInformation, mbNo, 0), int(mrNo));
        QCOMPARE(seen.buttons, QStringList({"&No"}));
        QCOMPARE(seen.defaultButton, QStringLiteral("&No"));
    }

private:
    QString styleName_;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
