// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A double click whose first click hides its window: its second press acts on nothing below.
#include "widgets/application.h"
#include "widgets/forms.h"

#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

namespace {

// A mouse press or release at a point of the screen, delivered through the window there, at a
// time of the test's choosing (as the window system stamps it).
void mouse(QWidget* window, QEvent::Type type, QPoint global, quint64 time) {
    const QPointF local = window->mapFromGlobal(QPointF(global));
    const bool press = type == QEvent::MouseButtonPress;
    qt_handleMouseEvent(window->windowHandle(), local, QPointF(global),
                        press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type, Qt::NoModifier,
                        static_cast<int>(time));
}

void click(QWidget* window, QPoint global, quint64 time) {
    mouse(window, QEvent::MouseButtonPress, global, time);
    mouse(window, QEvent::MouseButtonRelease, global, time + 40);
}

} // namespace

class ClickGuardTest : public QObject {
    Q_OBJECT
private slots:
    void secondPressAfterAWindowHides_data() {
        QTest::addColumn<bool>("modal"); // the window above: modal, closing; or hiding itself
        QTest::addColumn<int>("after");  // ms from the first press to the second
        QTest::addColumn<int>("clicks"); // on the button under the hidden window
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        for (const bool modal : {true, false}) {
            const char* const kind = modal ? "modal closes: " : "window hides itself: ";
            QTest::addRow("%sdouble click", kind) << modal << 150 << 0;
            QTest::addRow("%sjust within the double-click time", kind)
                << modal << interval - 1 << 0;
            QTest::addRow("%sa click of its own", kind) << modal << interval + 100 << 1;
        }
    }
    void secondPressAfterAWindowHides() {
        QFETCH(bool, modal);
        QFETCH(int, after);
        QFETCH(int, clicks);
        // Below: a window with a button. Above it: a window whose button lies right over that
        // button and closes it (a modal window's OK) or hides it (as "Меню заказов" hides the
        // main menu, which is not modal).
        widgets::TForm below;
        below.SetPlacement(widgets::TForm::Placement::Designed);
        below.setGeometry(100, 100, 300, 200);
        QPushButton sort(QStringLiteral("Сортировать заказы"), &below);
        sort.setGeometry(20, 100, 160, 50);
        int sorted = 0;
        connect(&sort, &QPushButton::clicked, [&] { ++sorted; });
        below.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        const QPoint at = sort.mapToGlobal(sort.rect().center());
        widgets::TForm above(&below);
        above.SetPlacement(widgets::TForm::Placement::Designed);
        QPushButton save(QStringLiteral("Сохранить заказ"), &above);
        save.setGeometry(20, 40, 180, 40);
        above.setGeometry(QRect(at - save.geometry().center(), QSize(250, 100)));

        static quint64 clock = 100000; // each row later than the last, as real time is
        clock += 10000;
        if (modal) {
            above.SetButtonModalResult(&save, widgets::mrOk);
            QTimer::singleShot(0, &above, [&] {
                if (!QTest::qWaitForWindowExposed(&above))
                    qWarning("the modal window is not shown");
                click(&above, at, clock);
            });
            QCOMPARE(above.ShowModal(), widgets::mrOk);
        } else {
            connect(&save, &QPushButton::clicked, &above, &widgets::TForm::Hide);
            above.Show();
            QVERIFY(QTest::qWaitForWindowExposed(&above));
            click(&above, at, clock);
            QVERIFY(!above.isVisible());
        }
        // The second click of the double click comes once the window above has gone.
        click(&below, at, clock + after);
        QCoreApplication::processEvents();
        QCOMPARE(sorted, clicks);
        // Whatever happened, the next click on its own goes through.
        click(&below, at, clock + after + 2000);
        QCOMPARE(sorted, clicks + 1);
    }
};

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    ClickGuardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clickguard_test.moc"
