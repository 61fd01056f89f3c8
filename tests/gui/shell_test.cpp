// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The application shell: the error report, failures at each handler's edge, the modal close
// step, start-up, navigation and the windows' ownership.
#include "modal.h"
#include "startup.h"
#include "unit1.h"
#include "unit2.h"
#include "unit3.h"
#include "unit4.h"
#include "widgets/application.h"
#include "widgets/forms.h"
#include "widgets/stringgrid.h"

#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

using widgets::TApplication;
using widgets::TForm;

namespace {

QAbstractButton* buttonWithText(QWidget* box, const QString& text) {
    for (auto* b : box->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the next error report showed; it is answered with the button of the given text.
struct ReportSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
    bool anyWindowVisible = false;
    QWidget* owner = nullptr; // the window the report belongs to
    bool ownerVisible = false;
    std::function<void()> meanwhile; // runs while the report is open
    std::unique_ptr<QTimer> watch;
};

std::unique_ptr<ReportSeen> answerReport(const QString& button) {
    auto seen = std::make_unique<ReportSeen>();
    seen->watch = modal::When(modal::IsMessageBox, [s = seen.get(), button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        s->shown = true;
        s->title = box->windowTitle();
        s->text = box->text();
        s->icon = box->icon();
        s->owner = box->parentWidget();
        s->ownerVisible = s->owner && s->owner->isVisible();
        for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Main)})
            if (f && f->isVisible())
                s->anyWindowVisible = true;
        if (s->meanwhile)
            s->meanwhile();
        buttonWithText(box, button)->click();
    });
    return seen;
}

int lastResortCatches() {
    return widgets::Application()->LastResortCatches();
}

// A form whose create, show and close handlers can refuse or fail.
class ProbeForm : public TForm {
public:
    std::function<void()> onCreate, onShow;
    std::function<void(widgets::TCloseAction*)> onClose;
    explicit ProbeForm(QWidget* owner = nullptr) : TForm(owner) {
        connect(this, &TForm::OnCreate, this, [this] {
            if (onCreate)
                onCreate();
        });
        connect(this, &TForm::OnShow, this, [this] {
            if (onShow)
                onShow();
        });
        connect(this, &TForm::OnClose, this, [this](widgets::TCloseAction* a) {
            if (onClose)
                onClose(a);
        });
        resize(200, 100);
    }
};

class FailingForm : public TForm {
public:
    explicit FailingForm(QWidget* owner) : TForm(owner) {
        connect(this, &TForm::OnCreate, [] { throw std::runtime_error("File not found"); });
    }
};

// A button whose click handler fails, wired as the windows wire theirs; `restRan` tells whether
// the handler went on after the failure.
class ThrowingButton : public QPushButton {
public:
    bool restRan = false;
    ThrowingButton() {
        widgets::ConnectHandler(this, &QPushButton::clicked, this, &ThrowingButton::Click);
    }
    void Click() {
        throw std::runtime_error("Boom");
        restRan = true;
    }
};

// A grid whose draw-cell handler fails once, on cell (1, 1); it notes the cells drawn after that.
class ThrowingGrid : public widgets::TStringGrid {
public:
    bool failed = false;
    int drawnAfter = 0;
    ThrowingGrid() {
        SetColCount(3);
        SetRowCount(3);
        widgets::ConnectHandler(this, &TStringGrid::OnDrawCell, this, &ThrowingGrid::DrawCell);
    }
    void DrawCell(int col, int row, const QRect&, widgets::TGridDrawState) {
        if (failed) {
            ++drawnAfter;
        } else if (col == 1 && row == 1) {
            failed = true;
            Canvas().FillRect(QRect(0, 0, 1, 1));
            throw std::runtime_error("Canvas does not allow drawing");
        }
    }
};

// The failing handler of each kind, brought about once its report is armed; each returns what
// must hold once the report has been answered with OK.
using Provoke = std::function<std::function<bool()>()>;
const std::map<QString, Provoke>& provokers() {
    static const std::map<QString, Provoke> all = {
        {"command handler",
         [] {
             auto button = std::make_shared<ThrowingButton>();
             button->click();
             return [button] { return !button->restRan; };
         }},
        {"draw-cell handler",
         [] {
             auto grid = std::make_shared<ThrowingGrid>();
             grid->resize(300, 100);
             grid->show();
             return [grid] {
                 // The grid finished that painting: the cells after the failing one were drawn.
                 return QTest::qWaitFor([&] { return grid->drawnAfter > 0; });
             };
         }},
        {"show handler",
         [] {
             auto form = std::make_shared<ProbeForm>();
             form->onShow = [] { throw std::runtime_error("Boom"); };
             form->Show();
             return [form] { return form->isVisible(); };
         }},
        {"create handler",
         [] {
             auto form = std::make_shared<ProbeForm>();
             form->onCreate = [] { throw std::runtime_error("File not found"); };
             form->Create(); // returns: creation goes on
             return [form] { return !form->isVisible(); };
         }},
    };
    return all;
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:

    void reportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString tail = "\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                             "Press Abort to kill the program.";
        // clang-format off
        QTest::newRow("plain")           << "Access denied" << "Access denied." + tail;
        QTest::newRow("ends with a dot") << "Done."         << "Done." + tail;
        QTest::newRow("empty")           << ""              << tail;
        QTest::newRow("cyrillic")        << "Ошибка"        << "Ошибка." + tail;
        // clang-format on
    }
    void reportText() {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(TApplication::ReportText(message.toStdString()), text);
    }

    void reportBoxLooksRight() {
        std::unique_ptr<QMessageBox> box(TApplication::BuildReport(nullptr, "x"));
        QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QStringList texts;
        for (auto* b : box->buttons())
            texts << b->text();
        texts.sort();
        QCOMPARE(texts, QStringList({"&OK", "Abort"}));
        QCOMPARE(box->defaultButton()->text(), QString("&OK"));
        QCOMPARE(box->escapeButton()->text(), QString("&OK"));
    }

    void titleFromPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("extension") << "/opt/cafe/kafe.run"
                                   << "kafe";
        QTest::newRow("none") << "/opt/cafe/ventola"
                              << "ventola";
        QTest::newRow("two dots") << "/opt/kafe.v2.run"
                                  << "kafe.v2";
        QTest::newRow("dot in a folder") << "/opt/cafe.d/ventola"
                                         << "ventola";
        QTest::newRow("all extension") << "/opt/.run"
                                       << ".run";
    }
    void titleFromPath() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TApplication::TitleFromPath(path), title);
    }

    // The title is taken from the executable file itself, whatever name it was started by.
    void titleOfACopy() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath("kafe.run");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess child;
#ifdef Q_OS_WIN
        child.start(copy, {"--scenario", "title"}); // Windows has no way to give another argv[0]
#else
        child.start("bash", {"-c", "exec -a other.bin \"$0\" --scenario title", copy});
#endif
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString("kafe"));
    }

    // A failing handler of each kind is reported at its own edge: the report as it always was,
    // the program going on after OK, and nothing reaching Qt's frames (notify's last resort).
    void failureAtHandlersEdge_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("command handler")   << "command handler"   << "Boom";
        QTest::newRow("draw-cell handler") << "draw-cell handler" << "Canvas does not allow drawing";
        QTest::newRow("show handler")      << "show handler"      << "Boom";
        QTest::newRow("create handler")    << "create handler"    << "File not found";
        // clang-format on
    }
    void failureAtHandlersEdge() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // A painter left with saved states, or a paint inside a paint, would say so.
        QTest::failOnWarning(QRegularExpression("QPainter|[Rr]epaint"));
        const int before = lastResortCatches();
        const auto seen = answerReport("&OK");
        const auto after = provokers().at(kind)();
        QTRY_VERIFY(seen->shown);
        QCOMPARE(seen->title, QCoreApplication::applicationName());
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QCOMPARE(seen->text, TApplication::ReportText(message.toStdString()));
        QVERIFY(after());
        QCOMPARE(lastResortCatches(), before);
        bool goesOn = false;
        QTimer::singleShot(0, [&] { goesOn = true; });
        QTRY_VERIFY(goesOn);
    }

    // Running out of memory is reported in words, through a handler's guard and through the
    // last resort alike, whatever kind of allocation failure it was; the program goes on.
    void outOfMemory_data() {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<std::function<void()>>("fail");
        struct TooBig : std::bad_alloc {
            const char* what() const noexcept override { return "cannot allocate 8 MiB"; }
        };
        // clang-format off
        QTest::newRow("bad_alloc")            << true  << std::function<void()>([] { throw std::bad_alloc(); });
        QTest::newRow("bad_array_new_length") << true  << std::function<void()>([] { throw std::bad_array_new_length(); });
        QTest::newRow("own kind")             << true  << std::function<void()>([] { throw TooBig(); });
        QTest::newRow("last resort")          << false << std::function<void()>([] { throw std::bad_alloc(); });
        // clang-format on
    }
    void outOfMemory() {
        QFETCH(bool, guarded);
        QFETCH(std::function<void()>, fail);
        QPushButton button;
        if (guarded)
            connect(&button, &QPushButton::clicked, [&] { widgets::Guarded(fail); });
        else
            connect(&button, &QPushButton::clicked, fail);
        const auto seen = answerReport("&OK");
        QTimer::singleShot(0, &button, &QPushButton::click);
        QTRY_VERIFY(seen->shown);
        QCOMPARE(seen->text, QString("Out of memory.\r\n\r\nPress OK to ignore and risk data "
                                     "corruption.\r\nPress Abort to kill the program."));
        bool goesOn = false;
        QTimer::singleShot(0, [&] { goesOn = true; });
        QTRY_VERIFY(goesOn);
    }

    // A failure that no guard caught still reaches the report, through notify().
    void lastResort() {
        QPushButton raw;
        connect(&raw, &QPushButton::clicked, [] { throw std::runtime_error("Boom"); });
        const int before = lastResortCatches();
        const auto seen = answerReport("&OK");
        QTimer::singleShot(0, &raw, &QPushButton::click);
        QTRY_VERIFY(seen->shown);
        QCOMPARE(seen->text, TApplication::ReportText("Boom"));
        QCOMPARE(lastResortCatches(), before + 1);
    }

    // How the process ends, in a child process of its own: the exit code, and what it printed
    // (one mark per report shown, and whether start-up went on).
    void processEnds_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed");
        // clang-format off
        QTest::newRow("Abort in a handler")      << "handler-abort"  << 0   << "R";
        QTest::newRow("second failure")          << "second-failure" << 0   << "R";
        QTest::newRow("repaint fails meanwhile") << "repaint-failure" << 0  << "R";
        QTest::newRow("start-up failure, OK")    << "startup-ok"     << 217 << "R";
        QTest::newRow("start-up failure, Abort") << "startup-abort"  << 0   << "R";
        QTest::newRow("create failure, OK")      << "create-ok"      << 0   << "R went on";
        QTest::newRow("create failure, Abort")   << "create-abort"   << 0   << "R";
        // clang-format on
    }
    void processEnds() {
        QFETCH(QString, scenario);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--scenario", scenario});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), printed);
    }

    // Refusing the close, or failing in the close handler, keeps a modal window open.
    void closeStep() {
        ProbeForm form;
        int attempts = 0;
        form.onClose = [&](widgets::TCloseAction* a) {
            QCOMPARE(*a, widgets::caHide);
            ++attempts;
            if (attempts == 1)
                *a = widgets::caNone;
            else if (attempts == 2)
                throw std::runtime_error("Disk Full");
        };
        const int before = lastResortCatches();
        std::unique_ptr<ReportSeen> seen;
        const auto inside = modal::When(modal::Is(&form), [&](QWidget*) {
            QVERIFY(form.IsModal());
            QCOMPARE(form.ModalResult(), 0);
            form.Close(); // refused
            QTRY_COMPARE(attempts, 1);
            QCOMPARE(form.ModalResult(), 0);
            QVERIFY(form.isVisible());
            seen = answerReport("&OK");
            int resultWhileReported = -1;
            seen->meanwhile = [&] { resultWhileReported = form.ModalResult(); };
            form.Close(); // fails
            QTRY_VERIFY(seen->shown);
            QCOMPARE(resultWhileReported, 0); // back to 0 before the report opens
            QCOMPARE(seen->text, TApplication::ReportText("Disk Full"));
            QCOMPARE(attempts, 2);
            QCOMPARE(form.ModalResult(), 0);
            QVERIFY(form.isVisible());
            form.close(); // the close control: goes through now
        });
        QCOMPARE(form.ShowModal(), int(widgets::mrCancel));
        QCOMPARE(attempts, 3);
        QVERIFY(seen);
        QCOMPARE(seen->owner, &form); // the report belongs to the window whose close failed
        QCOMPARE(lastResortCatches(), before);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.IsModal());
        QVERIFY_THROWS_EXCEPTION(std::exception, [&] {
            form.show();
            form.ShowModal(); // a visible window cannot be shown modally
        }());
    }

    // caFree: the window is destroyed once it has closed, modal or not; caHide only hides it.
    void closeActions_data() {
        QTest::addColumn<bool>("modal");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("destroyed");
        // clang-format off
        QTest::newRow("modal, caFree")     << true  << int(widgets::caFree) << true;
        QTest::newRow("modal, caHide")     << true  << int(widgets::caHide) << false;
        QTest::newRow("not modal, caFree") << false << int(widgets::caFree) << true;
        QTest::newRow("not modal, caHide") << false << int(widgets::caHide) << false;
        // clang-format on
    }
    void closeActions() {
        QFETCH(bool, modal);
        QFETCH(int, action);
        QFETCH(bool, destroyed);
        TForm owner; // owns the probe, so that nothing leaks if it is not destroyed
        QPointer<ProbeForm> probe = new ProbeForm(&owner);
        probe->onClose = [action](widgets::TCloseAction* a) {
            *a = static_cast<widgets::TCloseAction>(action);
        };
        if (modal) {
            const auto closing = modal::When(modal::Is(probe), [&](QWidget*) { probe->close(); });
            QCOMPARE(probe->ShowModal(), int(widgets::mrCancel));
        } else {
            probe->Show();
            QTRY_VERIFY(probe->isVisible());
            probe->Close();
        }
        QVERIFY(probe);
        QVERIFY(!probe->isVisible());
        if (destroyed)
            QTRY_VERIFY(!probe);
        else
            QVERIFY(!QTest::qWaitFor([&] { return probe.isNull(); }, 50));
    }

    // Start-up: the four windows in order, only the main menu visible and centred, its first
    // button focused; "Меню заказов" and back; "Выход" ends with 0.
    void startUpAndNavigation() {
        auto* app = widgets::Application();
        const int before = lastResortCatches();
        bool checked = false;
        auto checks = [&] {
            QVERIFY(Form1 && Main && fEdit && programma);
            QCOMPARE(app->MainForm(), static_cast<TForm*>(Form1));
            QVERIFY(Form1->isVisible());
            QVERIFY(!Main->isVisible() && !fEdit->isVisible() && !programma->isVisible());
            QCOMPARE(Form1->windowTitle(), QString::fromUtf8("АИС \"Вентола\""));
            QCOMPARE(Form1->size(), QSize(320, 240));
            QCOMPARE(Form1->geometry().topLeft(), TForm::DesktopCentre(Form1->size()));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Button1));
            QVERIFY(Main->parentWidget() == Form1 && programma->parentWidget() == Form1);
            bool subWindowSeen = false;
            const auto inside = modal::When(modal::Is(Main), [&](QWidget*) {
                subWindowSeen = Main->isVisible() && Main->IsModal() && !Form1->isVisible();
                Form1->move(10, 10); // the menu comes back centred all the same
                Main->Close();
            });
            Form1->Button1->click();
            QVERIFY(subWindowSeen);
            QVERIFY(Form1->isVisible() && !Main->isVisible());
            QCOMPARE(Form1->geometry().topLeft(), TForm::DesktopCentre(Form1->size()));
            checked = true;
        };
        const int result = app->Run([&] {
            ventola::StartUp();
            QTimer::singleShot(0, [&] {
                checks();
                Form1->Button3->click(); // "Выход"
            });
        });
        QCOMPARE(result, 0);
        QVERIFY(checked);
        QVERIFY(app->Terminated());
        QCOMPARE(lastResortCatches(), before);
    }

    // Ending destroys the windows in reverse order of creation, each once, and clears their
    // references; so does destroying the main window early, which takes the windows it owns.
    void windowsAreDestroyedOnce_data() {
        QTest::addColumn<bool>("early");
        QTest::newRow("at the end") << false;
        QTest::newRow("deleteLater on the main window") << true;
    }
    void windowsAreDestroyedOnce() {
        QFETCH(bool, early);
        auto* app = widgets::Application();
        QStringList destroyed;
        const int result = app->Run([&] {
            ventola::StartUp();
            const std::pair<QObject*, QString> windows[] = {
                {Form1, "Form1"}, {Main, "Main"}, {fEdit, "fEdit"}, {programma, "programma"}};
            for (const auto& [window, name] : windows)
                connect(window, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
            if (!early) {
                QTimer::singleShot(0, Form1->Button3, &QPushButton::click); // "Выход"
                return;
            }
            Form1->deleteLater();
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(!Form1);
                QVERIFY(!Main && !fEdit && !programma);
                QVERIFY(!app->MainForm());
                app->Terminate();
            });
        });
        QCOMPARE(result, 0);
        QCOMPARE(destroyed, (QStringList{"programma", "fEdit", "Main", "Form1"}));
        QVERIFY(!Form1 && !Main && !fEdit && !programma);
    }

    // A failure that escapes start-up outside a create handler ends the loop with 217 after OK.
    void startUpFailure() {
        const int before = lastResortCatches();
        const auto seen = answerReport("&OK");
        const int result =
            widgets::Application()->Run([] { throw std::runtime_error("Resource not found"); });
        QVERIFY(seen->shown);
        QVERIFY(seen->text.startsWith("Resource not found.\r\n"));
        // Before any window is on screen, the report belongs to one that is never shown: it has
        // no taskbar entry of its own.
        QVERIFY(seen->owner && seen->owner->isWindow());
        QVERIFY(!seen->ownerVisible);
        QCOMPARE(result, 217);
        QCOMPARE(lastResortCatches(), before);
    }

    // A failure in a create handler is reported before any window is visible; start-up goes
    // on and the program works.
    void createHandlerFailure() {
        FailingForm* failing = nullptr;
        const auto seen = answerReport("&OK");
        bool shownAfter = false;
        const int result = widgets::Application()->Run([&] {
            auto* app = widgets::Application();
            app->CreateForm(Form1);
            app->CreateForm(failing, Form1);
            QVERIFY(seen->shown);
            QVERIFY(!seen->anyWindowVisible);
            QVERIFY(failing);
            Form1->Show();
            QTimer::singleShot(0, [&] {
                shownAfter = Form1->isVisible();
                Form1->Close();
            });
        });
        QCOMPARE(result, 0);
        QVERIFY(shownAfter);
        QVERIFY(!failing); // destroyed at the end, its reference cleared
    }

    // After the main window has closed, a failure shows nothing. (Last: the application stays
    // told to end.)
    void nothingShownAfterExit() {
        widgets::Application()->Terminate(); // as "Выход" does
        const auto seen = answerReport("&OK");
        ThrowingButton button;
        button.click(); // the report, if any, would be shown before the click returns
        QVERIFY(!seen->shown);
        QVERIFY(!button.restRan);
    }
};

namespace {

void mark(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The child side of ShellTest::processEnds: prints "R" for each report shown, then ends the way
// the scenario makes it end; 3 means it went on where it should have ended.
int runScenario(TApplication& app, const QString& scenario) {
    std::unique_ptr<QTimer> watch;
    auto answer = [&watch](const QString& button) {
        watch = modal::When(modal::IsMessageBox, [button](QWidget* box) {
            mark("R");
            QTimer::singleShot(0, buttonWithText(box, button), &QAbstractButton::click);
        });
    };
    ThrowingButton button;
    if (scenario == "title") {
        mark(qPrintable(QCoreApplication::applicationName()));
        return 0;
    }
    FailingForm* failing = nullptr;
    if (scenario == "handler-abort") {
        answer("Abort");
        QTimer::singleShot(0, &button, &QPushButton::click);
    } else if (scenario == "second-failure") {
        watch = modal::When(modal::IsMessageBox, [&](QWidget*) {
            mark("R");
            QTimer::singleShot(0, &button, &QPushButton::click); // fails again meanwhile
        });
        QTimer::singleShot(0, &button, &QPushButton::click);
    } else if (scenario == "repaint-failure") {
        // Two windows whose painting fails: the second paints while the first one's report is open.
        auto grids = std::make_shared<std::array<ThrowingGrid, 2>>();
        watch = modal::When(modal::IsMessageBox, [grids](QWidget*) {
            mark("R");
            (*grids)[1].show();
        });
        (*grids)[0].show();
    } else if (scenario == "startup-ok" || scenario == "startup-abort") {
        answer(scenario == "startup-ok" ? "&OK" : "Abort");
        return app.Run([] { throw std::runtime_error("Resource not found"); });
    } else if (scenario == "create-ok" || scenario == "create-abort") {
        answer(scenario == "create-ok" ? "&OK" : "Abort");
        return app.Run([&] {
            app.CreateForm(Form1);
            app.CreateForm(failing, Form1);
            mark(" went on"); // start-up goes on after the report
            Form1->Show();
            QTimer::singleShot(0, Form1, &TForm::Close);
        });
    }
    QTimer::singleShot(3000, [] { QCoreApplication::exit(3); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--scenario")
        return runScenario(app, QString::fromUtf8(argv[2]));
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_test.moc"
