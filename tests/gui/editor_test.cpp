// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order editor driven like a user: keys go through the dialog's window, the dialog runs
// modally, and what the orders window would read afterwards is checked.
#include "modal.h"
#include "unit3.h"
#include "widgets/application.h"
#include "widgets/spinedit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <limits>

namespace {

const QStringList menu = {
    QStringLiteral("Бутерброд с сыром"), QStringLiteral("Бутерброд с маслом"),
    QStringLiteral("Кофе с молоком"),    QStringLiteral("Крепкий кофе"),
    QStringLiteral("Чай с сахаром"),     QStringLiteral("Чай без сахара"),
    QStringLiteral("Зелёный чай"),       QStringLiteral("Чизкейк"),
    QStringLiteral("Сендвич"),           QStringLiteral("Десерт с мандарином"),
};

// Result of a showing that the actions did not end: the dialog was still open.
constexpr int stayedOpen = 0;

// Shows `dlg` modally, runs `act` inside its modal loop once it is active, and returns the modal
// result, or `stayedOpen` when the actions left it open (it is then cancelled to end the run).
int runModal(widgets::TForm* dlg, const std::function<void()>& act) {
    // As when the add command runs: the owner (the orders window) is the active window.
    QWidget* owner = dlg->parentWidget();
    if (!QTest::qWaitFor([owner] { return QApplication::activeWindow() == owner; }))
        qWarning("the owner is not active");
    bool open = false;
    const auto inside = modal::When(modal::Is(dlg), [&](QWidget*) {
        // The window counts as active while its owner is; wait for the activation itself.
        if (!QTest::qWaitFor([dlg] { return QApplication::activeWindow() == dlg; }))
            qWarning("the dialog never became active");
        act();
        QCoreApplication::processEvents(); // lets a pending close step run
        if (dlg->ModalResult() == widgets::mrNone) {
            open = true;
            dlg->SetModalResult(widgets::mrCancel);
        }
    });
    const int result = dlg->ShowModal();
    return open ? stayedOpen : result;
}

QWindow* win() {
    return fEdit->windowHandle();
}

void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(win(), k, mods);
}

// Types text as key presses with their characters, Cyrillic included.
void type(const QString& s) {
    for (const QChar c : s) {
        const auto code = static_cast<Qt::Key>(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, win(), code, QString(c), Qt::NoModifier);
    }
}

// Turns the mouse wheel over the middle of a control by `notches` (up is positive), delivered as
// Qt delivers a turn that comes from the window system: the first widget from the innermost one
// there outwards that takes the focus by the wheel gets it, then the event goes to the innermost
// widget and on to its parents while they ignore it.
void wheel(QWidget* control, int notches) {
    const QPoint global = control->mapToGlobal(control->rect().center());
    QWidget* const inner = control->childAt(control->rect().center());
    for (QWidget* w = inner ? inner : control; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->isEnabled() && (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
    for (QWidget* w = inner ? inner : control; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QPointF local = w->mapFromGlobal(QPointF(global));
        QWheelEvent e(local, QPointF(global), QPoint(),
                      QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        if (QApplication::sendEvent(w, &e) && e.isAccepted())
            return;
    }
}

// Plays a sequence: plain characters are typed, names in braces are keys.
void play(const QString& keys) {
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {"Up", {Qt::Key_Up, {}}},
        {"Down", {Qt::Key_Down, {}}},
        {"Bksp", {Qt::Key_Backspace, {}}},
        {"Del", {Qt::Key_Delete, {}}},
        {"Home", {Qt::Key_Home, {}}},
        {"End", {Qt::Key_End, {}}},
        {"Left", {Qt::Key_Left, {}}},
        {"Right", {Qt::Key_Right, {}}},
        {"Tab", {Qt::Key_Tab, {}}},
        {"CtrlA", {Qt::Key_A, Qt::ControlModifier}},
        {"CtrlC", {Qt::Key_C, Qt::ControlModifier}},
        {"CtrlV", {Qt::Key_V, Qt::ControlModifier}},
        {"CtrlX", {Qt::Key_X, Qt::ControlModifier}},
        {"CtrlZ", {Qt::Key_Z, Qt::ControlModifier}},
        {"CtrlBksp", {Qt::Key_Backspace, Qt::ControlModifier}},
        {"ShiftHome", {Qt::Key_Home, Qt::ShiftModifier}},
    };
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] != QLatin1Char('{')) {
            type(keys[i]);
            continue;
        }
        const qsizetype end = keys.indexOf(QLatin1Char('}'), i);
        const QString name = keys.mid(i + 1, end - i - 1);
        QVERIFY2(named.contains(name), qPrintable(name));
        const auto [k, mods] = named.value(name);
        key(k, mods);
        i = end;
    }
}

} // namespace

class EditorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void windowAsDesigned();
    void firstShowing();
    void tabOrderWraps();
    void tableNumberTyping_data();
    void tableNumberTyping();
    void pastedNumber_data();
    void pastedNumber();
    void arrowButtons();
    void wheelOnlyWithFocus();
    void textSetWhileHidden();
    void dialogKeys_data();
    void dialogKeys();
    void keyReleasedElsewhere();
    void heldKeys_data();
    void heldKeys();
    void dishListOpen_data();
    void dishListOpen();
    void closeControl();
    void memoryBetweenShowings();
    void dishReturnedAsTyped_data();
    void dishReturnedAsTyped();
    void typedDishThroughTheList_data();
    void typedDishThroughTheList();
    void longTextsReturnedWhole();
    void placeRemembered();

private:
    widgets::TForm* owner_ = nullptr;
};

void EditorTest::initTestCase() {
    // As at start-up: a main window first, then the editor owned by it. The owner stands for the
    // orders window, visible and active whenever the editor is not.
    widgets::Application()->CreateForm(owner_);
    widgets::Application()->CreateForm(fEdit, owner_);
    QVERIFY(fEdit);
    owner_->Show();
    QVERIFY(QTest::qWaitForWindowActive(owner_));
}

void EditorTest::init() {
    QLocale::setDefault(QLocale::c());
    fEdit->eName->clear(); // as the add command does before each showing
}

void EditorTest::windowAsDesigned() {
    TfEdit dlg(owner_);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Редактор Заказа"));
    QCOMPARE(dlg.size(), QSize(400, 225));
    QCOMPARE(dlg.GetPlacement(), widgets::TForm::Placement::Designed);

    const struct {
        QWidget* w;
        QRect rect;
    } controls[] = {
        {dlg.eName, {8, 32, 380, 23}},      {dlg.SENomer, {8, 96, 72, 23}},
        {dlg.CBZakaz, {8, 152, 161, 23}},   {dlg.bSave, {24, 184, 168, 30}},
        {dlg.BitBtn2, {208, 184, 168, 30}},
    };
    for (const auto& c : controls)
        QCOMPARE(c.w->geometry(), c.rect);

    const struct {
        QLabel* label;
        QPoint at;
        QString text;
        QWidget* field;
    } labels[] = {
        {dlg.Label1, {8, 8}, QStringLiteral("Укажите своё имя"), dlg.eName},
        {dlg.Label2, {8, 72}, QStringLiteral("Укажите номер столика"), dlg.SENomer},
        {dlg.Label3, {8, 131}, QStringLiteral("Выберите блюдо"), dlg.CBZakaz},
    };
    for (const auto& l : labels) {
        QCOMPARE(l.label->pos(), l.at);
        QCOMPARE(l.label->text(), l.text);
        QVERIFY(l.label->width() >= l.label->sizeHint().width()); // the whole text shows
        QCOMPARE(l.field->accessibleName(), l.text);
        // As a screen reader reads the field: by its label, not by the text in it.
        const QAccessibleInterface* read = QAccessible::queryAccessibleInterface(l.field);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), l.text);
    }
    // The dish field's dish is its value.
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg.CBZakaz)->text(QAccessible::Value),
             dlg.CBZakaz->currentText());

    QCOMPARE(dlg.bSave->text(), QStringLiteral("Сохранить заказ"));
    QCOMPARE(dlg.BitBtn2->text(), QStringLiteral("Не сохранять"));
    for (QPushButton* b : {dlg.bSave, dlg.BitBtn2}) {
        QCOMPARE(b->accessibleName(), b->text());
        QVERIFY(!b->icon().isNull());
        QVERIFY(!b->autoDefault()); // Enter is the window's business, on key release
    }
    for (const QString& caption : {dlg.windowTitle(), dlg.Label1->text(), dlg.Label2->text(),
                                   dlg.Label3->text(), dlg.bSave->text(), dlg.BitBtn2->text()})
        QVERIFY(!caption.contains(QLatin1Char('&')));

    QCOMPARE(dlg.SENomer->MinValue(), 1);
    QCOMPARE(dlg.SENomer->MaxValue(), 10);
    QCOMPARE(dlg.SENomer->Value(), 1);

    QVERIFY(dlg.CBZakaz->isEditable());
    QCOMPARE(dlg.CBZakaz->count(), menu.size());
    for (int i = 0; i < menu.size(); ++i)
        QCOMPARE(dlg.CBZakaz->itemText(i), menu[i]);
    QCOMPARE(dlg.CBZakaz->maxVisibleItems(), 8);
    QCOMPARE(dlg.CBZakaz->insertPolicy(), QComboBox::NoInsert);
    QVERIFY(!dlg.CBZakaz->completer());
    // No length limit (a line edit's default would be 32767 characters).
    QCOMPARE(dlg.eName->maxLength(), std::numeric_limits<int>::max());
    QCOMPARE(dlg.CBZakaz->lineEdit()->maxLength(), std::numeric_limits<int>::max());
}

void EditorTest::firstShowing() {
    TfEdit dlg(owner_);
    const int result = runModal(&dlg, [&] {
        QCOMPARE(dlg.pos(), QPoint(258, 119));
        QCOMPARE(QApplication::focusWidget(), dlg.eName);
        QCOMPARE(dlg.eName->text(), QString());
        QCOMPARE(dlg.SENomer->Text(), QStringLiteral("1"));
        QCOMPARE(dlg.CBZakaz->currentIndex(), 0);
        QCOMPARE(dlg.CBZakaz->currentText(), menu[0]);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Return);
    });
    QCOMPARE(result, widgets::mrOk);
    QCOMPARE(dlg.ModalResult(), widgets::mrOk);
}

void EditorTest::tabOrderWraps() {
    runModal(fEdit, [] {
        const QList<QWidget*> order = {fEdit->eName, fEdit->SENomer, fEdit->CBZakaz, fEdit->bSave,
                                       fEdit->BitBtn2};
        for (int i = 1; i <= order.size(); ++i) {
            key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
        }
        for (int i = order.size() - 1; i >= 0; --i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // Tab selects the whole number; a click places the caret without selecting.
        key(Qt::Key_Tab);
        QCOMPARE(fEdit->SENomer->selectedText(), fEdit->SENomer->text());
        key(Qt::Key_Tab);
        QTest::mouseClick(fEdit->SENomer, Qt::LeftButton, {}, QPoint(4, 10));
        QCOMPARE(QApplication::focusWidget(), fEdit->SENomer);
        QVERIFY(!fEdit->SENomer->hasSelectedText());
    });
}

void EditorTest::tableNumberTyping_data() {
    QTest::addColumn<QString>("keys");  // after Tab into the field, which selects "3"
    QTest::addColumn<QString>("shown"); // what the field shows just before Enter
    QTest::addColumn<QString>("read");  // what the caller reads after the dialog has closed

    // clang-format off
    QTest::newRow("7")                                      << "7" << "7" << "7";
    QTest::newRow("0 is raised to 1")                       << "0" << "0" << "1";
    QTest::newRow("11 is cut to 10")                        << "11" << "11" << "10";
    QTest::newRow("99 is cut to 10")                        << "99" << "99" << "10";
    QTest::newRow("leading zeros")                          << "007" << "007" << "7";
    QTest::newRow("negative")                               << "-5" << "-5" << "1";
    QTest::newRow("plus sign")                              << "+5" << "+5" << "5";
    QTest::newRow("emptied keeps the number")               << "{Bksp}" << "" << "3";
    QTest::newRow("minus alone keeps the number")           << "-" << "-" << "3";
    QTest::newRow("not a number keeps the last number")     << "6-2" << "6-2" << "6";
    QTest::newRow("letters, blanks and separators dropped") << "5xЖ .,1" << "51" << "10";
    QTest::newRow("Ctrl with another letter types nothing") << "{End}{CtrlA}{CtrlBksp}4" << "34" << "10";
    QTest::newRow("editing keys work")                      << "{End}{Left}8{Home}{Del}{Right}{Bksp}2" << "2" << "2";
    QTest::newRow("undo")                                   << "7{CtrlZ}" << "3" << "3";
    QTest::newRow("cut and paste")                          << "{CtrlX}9{Home}{CtrlV}{Del}" << "3" << "3";
    QTest::newRow("Up steps and rewrites")                  << "{End}0{Up}" << "10" << "10";
    QTest::newRow("Up at 10 stays")                         << "10{Up}" << "10" << "10";
    QTest::newRow("Down at 1 stays")                        << "1{Down}" << "1" << "1";
    QTest::newRow("Up from 0 typed")                        << "0{Up}" << "2" << "2";
    QTest::newRow("Down from 99 typed")                     << "99{Down}" << "9" << "9";
    QTest::newRow("Up from an empty field")                 << "{Bksp}{Up}" << "4" << "4";
    QTest::newRow("Down from an empty field")               << "{Bksp}{Down}" << "2" << "2";
    QTest::newRow("typing after a step replaces")           << "{Up}{Up}6" << "6" << "6";
    // clang-format on
}

void EditorTest::tableNumberTyping() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, read);
    fEdit->SENomer->SetText(QStringLiteral("3"));
    const int result = runModal(fEdit, [&] {
        key(Qt::Key_Tab);
        play(keys);
        QCOMPARE(fEdit->SENomer->text(), shown);
        // Up and Down never take the focus elsewhere.
        QCOMPARE(QApplication::focusWidget(), fEdit->SENomer);
        key(Qt::Key_Return);
    });
    QCOMPARE(result, widgets::mrOk);
    QCOMPARE(fEdit->SENomer->Text(), read);
}

void EditorTest::pastedNumber_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("read"); // starting from 3

    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // clang-format off
    QTest::newRow("fraction rounds down")                      << ru << "4,4" << "4";
    QTest::newRow("fraction rounds up")                        << ru << "6,6" << "7";
    QTest::newRow("half rounds up")                            << ru << "7,5" << "8";
    QTest::newRow("fraction below 1")                          << ru << "0,4" << "1";
    QTest::newRow("fraction above 10")                         << ru << "10,6" << "10";
    QTest::newRow("other locale's separator")                  << ru << "5.5" << "3";
    QTest::newRow("point in C locale")                         << QLocale::c() << "5.5" << "6";
    QTest::newRow("comma in C locale")                         << QLocale::c() << "5,5" << "3";
    QTest::newRow("letters are not filtered but not a number") << QLocale::c() << "abc" << "3";
    QTest::newRow("huge number")                               << QLocale::c() << "123456789012345678901234567890" << "10";
    QTest::newRow("huge negative")                             << QLocale::c() << "-99999999999" << "1";
    // clang-format on
}

void EditorTest::pastedNumber() {
    QFETCH(QLocale, locale);
    QFETCH(QString, pasted);
    QFETCH(QString, read);
    QLocale::setDefault(locale);
    QGuiApplication::clipboard()->setText(pasted);
    fEdit->SENomer->SetText(QStringLiteral("3"));
    const int result = runModal(fEdit, [&] {
        play(QStringLiteral("{Tab}{CtrlV}"));
        QCOMPARE(fEdit->SENomer->text(), pasted);
        key(Qt::Key_Tab); // leaving the field rewrites it
        QCOMPARE(fEdit->SENomer->text(), read);
        key(Qt::Key_Escape);
    });
    QCOMPARE(result, widgets::mrCancel);
    QCOMPARE(fEdit->SENomer->Text(), read);
}

void EditorTest::arrowButtons() {
    fEdit->SENomer->SetText(QStringLiteral("9"));
    runModal(fEdit, [] {
        widgets::TSpinEdit* se = fEdit->SENomer;
        const auto click = [](QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); };
        click(se->UpButton());
        QCOMPARE(se->text(), QStringLiteral("10"));
        QCOMPARE(QApplication::focusWidget(), se);
        click(se->UpButton());
        QCOMPARE(se->text(), QStringLiteral("10"));
        play(QStringLiteral("{End}{Bksp}{Bksp}0"));
        click(se->UpButton());
        QCOMPARE(se->text(), QStringLiteral("2"));
        click(se->DownButton());
        click(se->DownButton());
        QCOMPARE(se->text(), QStringLiteral("1"));
    });
    QCOMPARE(fEdit->SENomer->Text(), QStringLiteral("1"));
}

void EditorTest::wheelOnlyWithFocus() {
    fEdit->SENomer->SetText(QStringLiteral("5"));
    fEdit->CBZakaz->setCurrentIndex(2);
    runModal(fEdit, [] {
        widgets::TSpinEdit* se = fEdit->SENomer;
        QComboBox* dish = fEdit->CBZakaz;
        // The focus in the name field: the wheel over either field changes nothing.
        for (QWidget* w : std::initializer_list<QWidget*>{se, dish})
            for (const int notches : {1, -1, 3})
                wheel(w, notches);
        QCOMPARE(se->text(), QStringLiteral("5"));
        QCOMPARE(dish->currentText(), menu[2]);
        // Each field with the focus: one notch, one step; the table number stays within 1..10.
        key(Qt::Key_Tab);
        wheel(se, 1);
        QCOMPARE(se->text(), QStringLiteral("6"));
        wheel(se, -2);
        QCOMPARE(se->text(), QStringLiteral("4"));
        wheel(se, 9);
        QCOMPARE(se->text(), QStringLiteral("10"));
        wheel(dish, -1); // not the dish field's turn yet
        QCOMPARE(dish->currentText(), menu[2]);
        key(Qt::Key_Tab);
        wheel(dish, -1);
        QCOMPARE(dish->currentText(), menu[3]);
        wheel(dish, 1);
        QCOMPARE(dish->currentText(), menu[2]);
        wheel(se, 1); // no longer the table number's turn
        QCOMPARE(se->text(), QStringLiteral("10"));
        key(Qt::Key_Escape);
    });
}

void EditorTest::textSetWhileHidden() {
    widgets::TSpinEdit* se = fEdit->SENomer;
    const struct {
        const char* set;
        const char* read;
    } cases[] = {{"4", "4"},   {"", "4"},  {"abc", "4"}, {"-", "4"},
                 {"25", "10"}, {"0", "1"}, {"07", "7"},  {"+8", "8"}};
    for (const auto& c : cases) {
        se->SetText(QString::fromUtf8(c.set));
        QCOMPARE(se->Text(), QString::fromUtf8(c.read));
    }
    se->SetText(QString());
    // Even a text put in through the plain line-edit call never shows.
    se->setText(QStringLiteral("abc"));
    runModal(fEdit, [se] {
        QCOMPARE(se->text(), QStringLiteral("8"));
        // Set while open, without the focus: shown as set, canonical once closed.
        se->SetText(QStringLiteral("007"));
        QCOMPARE(se->text(), QStringLiteral("007"));
        key(Qt::Key_Escape);
    });
    QCOMPARE(se->Text(), QStringLiteral("7"));
}

void EditorTest::dialogKeys_data() {
    QTest::addColumn<int>("tabs"); // Tab presses from the name field
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<int>("result"); // 0: the dialog stays open

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        const char* name;
        int tabs;
    } controls[] = {{"name", 0}, {"table", 1}, {"dish", 2}, {"save", 3}, {"cancel", 4}};
    for (const auto& c : controls) {
        const int enter = c.tabs == 4 ? widgets::mrCancel : widgets::mrOk;
        QTest::addRow("Enter in %s", c.name) << c.tabs << Qt::Key_Return << none << enter;
        QTest::addRow("keypad Enter in %s", c.name)
            << c.tabs << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << enter;
        QTest::addRow("Escape in %s", c.name)
            << c.tabs << Qt::Key_Escape << none << int(widgets::mrCancel);
    }
    for (const auto& c : {controls[0], controls[1], controls[3]}) {
        QTest::addRow("Shift+Enter in %s", c.name)
            << c.tabs << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0;
        QTest::addRow("Ctrl+Enter in %s", c.name)
            << c.tabs << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
        QTest::addRow("Alt+Escape in %s", c.name)
            << c.tabs << Qt::Key_Escape << Qt::KeyboardModifiers(Qt::AltModifier) << 0;
    }
    // clang-format off
    QTest::newRow("Space on save")   << 3 << Qt::Key_Space << none << int(widgets::mrOk);
    QTest::newRow("Space on cancel") << 4 << Qt::Key_Space << none << int(widgets::mrCancel);
    // clang-format on
}

void EditorTest::dialogKeys() {
    QFETCH(int, tabs);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(int, result);
    const int got = runModal(fEdit, [&] {
        for (int i = 0; i < tabs; ++i)
            ::key(Qt::Key_Tab);
        ::key(key, mods);
    });
    QCOMPARE(got, result);
}

void EditorTest::keyReleasedElsewhere() {
    // A key goes down in one control and comes up in another: nothing happens.
    const int result = runModal(fEdit, [] {
        QTest::sendKeyEvent(QTest::Press, win(), Qt::Key_Return, QStringLiteral("\r"), {});
        fEdit->SENomer->setFocus(Qt::OtherFocusReason);
        QTest::sendKeyEvent(QTest::Release, win(), Qt::Key_Return, QStringLiteral("\r"), {});
        QTest::sendKeyEvent(QTest::Press, win(), Qt::Key_Escape, QStringLiteral("\x1b"), {});
        fEdit->CBZakaz->setFocus(Qt::OtherFocusReason);
        QTest::sendKeyEvent(QTest::Release, win(), Qt::Key_Escape, QStringLiteral("\x1b"), {});
    });
    QCOMPARE(result, stayedOpen);
}

void EditorTest::heldKeys_data() {
    QTest::addColumn<int>("tabs"); // Tab presses from the name field
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("marked"); // whether Qt marks the repeats as such
    QTest::addColumn<int>("result");
    for (const bool marked : {true, false}) {
        const char* how = marked ? "marked" : "unmarked";
        QTest::addRow("Enter in the name field, %s", how)
            << 0 << Qt::Key_Return << marked << int(widgets::mrOk);
        QTest::addRow("Enter on save, %s", how)
            << 3 << Qt::Key_Return << marked << int(widgets::mrOk);
        QTest::addRow("Enter on cancel, %s", how)
            << 4 << Qt::Key_Return << marked << int(widgets::mrCancel);
        QTest::addRow("Escape in the name field, %s", how)
            << 0 << Qt::Key_Escape << marked << int(widgets::mrCancel);
    }
}

// A held key: its press, then the keyboard's auto-repeat (repeated presses, each with a release
// while the key is in fact still down), then the release of the key. Nothing acts before that
// last release, and it acts once.
void EditorTest::heldKeys() {
    QFETCH(int, tabs);
    QFETCH(Qt::Key, key);
    QFETCH(bool, marked);
    QFETCH(int, result);
    const QString text = key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    bool down = false;
    const auto saved = widgets::TForm::keyStillDown;
    widgets::TForm::keyStillDown = [&down](const QKeyEvent&) { return down; };
    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(QApplication::focusWidget(), &e);
    };
    int closedEarly = -1;
    const int got = runModal(fEdit, [&] {
        for (int i = 0; i < tabs; ++i)
            ::key(Qt::Key_Tab);
        down = true;
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 3; ++i) {
            // Qt marks a repeat's release and press only when it sees both at once.
            send(QEvent::KeyRelease, marked);
            send(QEvent::KeyPress, marked);
            QCoreApplication::processEvents();
            if (fEdit->ModalResult() != widgets::mrNone && closedEarly < 0)
                closedEarly = i;
        }
        down = false;
        send(QEvent::KeyRelease, false);
    });
    widgets::TForm::keyStillDown = saved;
    QCOMPARE(closedEarly, -1);
    QCOMPARE(got, result);
}

void EditorTest::dishListOpen_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("dish"); // after Down in the open list, then the key

    // clang-format off
    QTest::newRow("Enter picks")    << Qt::Key_Return << Qt::KeyboardModifiers() << menu[1];
    QTest::newRow("Escape cancels") << Qt::Key_Escape << Qt::KeyboardModifiers() << menu[0];
    QTest::newRow("Tab")            << Qt::Key_Tab << Qt::KeyboardModifiers() << menu[0];
    QTest::newRow("Shift+Tab")      << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier) << menu[0];
    // clang-format on
}

void EditorTest::dishListOpen() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, dish);
    fEdit->CBZakaz->setCurrentIndex(0);
    const int result = runModal(fEdit, [&] {
        ::key(Qt::Key_Tab);
        ::key(Qt::Key_Tab);
        ::key(Qt::Key_F4); // opens the list
        QAbstractItemView* list = fEdit->CBZakaz->view();
        QTRY_VERIFY(list->isVisible());
        ::key(Qt::Key_Down);
        ::key(key, mods);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(fEdit->ModalResult(), widgets::mrNone);
        QCOMPARE(QApplication::focusWidget(), fEdit->CBZakaz);
        QCOMPARE(fEdit->CBZakaz->currentText(), dish);
        // With the list closed, the keys act on the dialog again.
        ::key(Qt::Key_Return);
    });
    QCOMPARE(result, widgets::mrOk);
    QCOMPARE(fEdit->CBZakaz->currentText(), dish);
}

void EditorTest::closeControl() {
    // The close button, the system menu's close item and Alt+F4 all send a close request.
    QCOMPARE(runModal(fEdit, [] { fEdit->close(); }), widgets::mrCancel);
    QCOMPARE(fEdit->ModalResult(), widgets::mrCancel);
    QCOMPARE(runModal(fEdit, [] { fEdit->Close(); }), widgets::mrCancel);
}

void EditorTest::memoryBetweenShowings() {
    fEdit->SENomer->SetText(QStringLiteral("1"));
    fEdit->CBZakaz->setCurrentIndex(0);
    // An order for table 7 with "Чизкейк", picked from the list.
    QCOMPARE(runModal(fEdit,
                      [] {
                          type(QStringLiteral("Анна"));
                          play(QStringLiteral("{Tab}7{Tab}"));
                          key(Qt::Key_Down, Qt::AltModifier);
                          for (int i = 0; i < 7; ++i)
                              key(Qt::Key_Down);
                          key(Qt::Key_Return);
                          QTRY_VERIFY(!fEdit->CBZakaz->view()->isVisible());
                          key(Qt::Key_Return);
                      }),
             widgets::mrOk);
    QCOMPARE(fEdit->eName->text(), QStringLiteral("Анна"));
    QCOMPARE(fEdit->SENomer->Text(), QStringLiteral("7"));
    QCOMPARE(fEdit->CBZakaz->currentText(), menu[7]);

    fEdit->eName->clear();
    // The next order: empty name with the focus, table 7 and "Чизкейк"; changed to 4 and
    // "Сендвич", then not saved.
    QCOMPARE(runModal(fEdit,
                      [] {
                          QCOMPARE(QApplication::focusWidget(), fEdit->eName);
                          QCOMPARE(fEdit->eName->text(), QString());
                          QCOMPARE(fEdit->SENomer->text(), QStringLiteral("7"));
                          QCOMPARE(fEdit->CBZakaz->currentText(), menu[7]);
                          play(QStringLiteral("{Tab}{Down}{Down}{Down}{Tab}"));
                          key(Qt::Key_Down); // in the closed field: the next dish
                          QCOMPARE(fEdit->CBZakaz->currentText(), menu[8]);
                          key(Qt::Key_Escape);
                      }),
             widgets::mrCancel);
    QCOMPARE(runModal(fEdit,
                      [] {
                          QCOMPARE(QApplication::focusWidget(), fEdit->eName);
                          QCOMPARE(fEdit->SENomer->text(), QStringLiteral("4"));
                          QCOMPARE(fEdit->CBZakaz->currentText(), menu[8]);
                      }),
             stayedOpen);
}

void EditorTest::dishReturnedAsTyped_data() {
    QTest::addColumn<QString>("typed");
    // clang-format off
    QTest::newRow("not on the menu")           << QStringLiteral("Пицца");
    QTest::newRow("a menu dish in other case") << QStringLiteral("чизкейк");
    QTest::newRow("a prefix of a dish")        << QStringLiteral("Чай");
    QTest::newRow("a menu dish")               << QStringLiteral("Сендвич");
    QTest::newRow("blanks")                    << QStringLiteral("  ");
    QTest::newRow("empty")                     << QString();
    // clang-format on
}

void EditorTest::dishReturnedAsTyped() {
    QFETCH(QString, typed);
    fEdit->CBZakaz->setCurrentIndex(2);
    const int result = runModal(fEdit, [&] {
        play(QStringLiteral("{Tab}{Tab}{Bksp}")); // Tab selected the whole text
        type(typed);
        QVERIFY(!fEdit->CBZakaz->view()->isVisible()); // typing never opens the list
        QCOMPARE(fEdit->CBZakaz->currentText(), typed);
        key(Qt::Key_Return);
    });
    QCOMPARE(result, widgets::mrOk);
    QCOMPARE(fEdit->CBZakaz->currentText(), typed);
    QCOMPARE(fEdit->CBZakaz->count(), menu.size());
    for (int i = 0; i < menu.size(); ++i)
        QCOMPARE(fEdit->CBZakaz->itemText(i), menu[i]);
}

// A typed dish stays as typed when the list is opened and closed again: Enter with the list open
// only closes it. Opening the list highlights the entry that begins with the typed text, if one
// does, as an editable drop-down does, and Enter then takes that entry; a text that no entry
// begins with is highlighted nowhere and comes back as typed, whichever key closes the list.
void EditorTest::typedDishThroughTheList_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Qt::Key>("key");     // closes the open list
    QTest::addColumn<int>("highlighted"); // the entry highlighted when the list opens, or -1
    QTest::addColumn<QString>("dish");    // what the field then holds
    // clang-format off
    QTest::newRow("not on the menu, Enter")  << QStringLiteral("Суп") << Qt::Key_Return << -1 << QStringLiteral("Суп");
    QTest::newRow("not on the menu, Escape") << QStringLiteral("Суп") << Qt::Key_Escape << -1 << QStringLiteral("Суп");
    QTest::newRow("not on the menu, Tab")    << QStringLiteral("Суп") << Qt::Key_Tab << -1 << QStringLiteral("Суп");
    QTest::newRow("a longer text, Enter")    << QStringLiteral("Чизкейки") << Qt::Key_Return << -1 << QStringLiteral("Чизкейки");
    QTest::newRow("emptied, Enter")          << QString() << Qt::Key_Return << -1 << QString();
    QTest::newRow("a beginning, Enter")      << QStringLiteral("Чиз") << Qt::Key_Return << 7 << menu[7];
    QTest::newRow("a beginning, Escape")     << QStringLiteral("Чиз") << Qt::Key_Escape << 7 << QStringLiteral("Чиз");
    QTest::newRow("in other case, Enter")    << QStringLiteral("зелёный") << Qt::Key_Return << 6 << menu[6];
    QTest::newRow("a menu dish, Enter")      << menu[4] << Qt::Key_Return << 4 << menu[4];
    // clang-format on
}

void EditorTest::typedDishThroughTheList() {
    QFETCH(QString, typed);
    QFETCH(Qt::Key, key);
    QFETCH(int, highlighted);
    QFETCH(QString, dish);
    fEdit->CBZakaz->setCurrentIndex(0);
    const int result = runModal(fEdit, [&] {
        play(QStringLiteral("{Tab}{Tab}{CtrlA}"));
        type(typed);
        if (typed.isEmpty())
            play(QStringLiteral("{Bksp}"));
        QCOMPARE(fEdit->CBZakaz->currentText(), typed);
        ::key(Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView* list = fEdit->CBZakaz->view();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->currentIndex().row(), highlighted);
        QCOMPARE(list->selectionModel()->selectedIndexes().size(), highlighted < 0 ? 0 : 1);
        QCOMPARE(fEdit->CBZakaz->currentText(), typed); // opening changes nothing
        ::key(key);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(fEdit->ModalResult(), widgets::mrNone);
        QCOMPARE(QApplication::focusWidget(), fEdit->CBZakaz);
        QCOMPARE(fEdit->CBZakaz->currentText(), dish);
        ::key(Qt::Key_Return); // the list closed: the order is saved
    });
    QCOMPARE(result, widgets::mrOk);
    QCOMPARE(fEdit->CBZakaz->currentText(), dish);
    QCOMPARE(fEdit->CBZakaz->count(), menu.size());
}

void EditorTest::longTextsReturnedWhole() {
    QString name;
    for (int i = 0; i < 15; ++i)
        name += QStringLiteral("Ёлка №%1 ж!").arg(i % 10); // 10 characters each
    QCOMPARE(name.size(), 150);
    // Beyond the 32767 characters at which a line edit stops by default.
    const QString pasted = QString(40000, QChar(u'щ'));
    QGuiApplication::clipboard()->setText(pasted);
    QCOMPARE(runModal(fEdit,
                      [&] {
                          type(name);
                          play(QStringLiteral("{Tab}{Tab}{CtrlV}"));
                          key(Qt::Key_Return);
                      }),
             widgets::mrOk);
    QCOMPARE(fEdit->eName->text(), name);
    QCOMPARE(fEdit->CBZakaz->currentText(), pasted);
    QGuiApplication::clipboard()->setText(pasted + pasted);
    fEdit->eName->clear();
    QCOMPARE(runModal(fEdit,
                      [&] {
                          play(QStringLiteral("{CtrlV}"));
                          key(Qt::Key_Return);
                      }),
             widgets::mrOk);
    QCOMPARE(fEdit->eName->text(), pasted + pasted);
}

void EditorTest::placeRemembered() {
    runModal(fEdit, [] {
        fEdit->move(300, 210);
        fEdit->resize(450, 260);
        QTRY_COMPARE(fEdit->pos(), QPoint(300, 210));
        key(Qt::Key_Escape);
    });
    runModal(fEdit, [] {
        QCOMPARE(fEdit->pos(), QPoint(300, 210));
        QCOMPARE(fEdit->size(), QSize(450, 260));
        // The controls keep their places when the window grows.
        QCOMPARE(fEdit->BitBtn2->geometry(), QRect(208, 184, 168, 30));
    });
}

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
