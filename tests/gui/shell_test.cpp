// The application shell: the error report, the modal close step, start-up and navigation.
#include "startup.h"
#include "unit1.h"
#include "unit2.h"
#include "unit3.h"
#include "unit4.h"
#include "widgets/application.h"
#include "widgets/forms.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <stdexcept>

using widgets::TApplication;
using widgets::TForm;

namespace {

// Runs `act` on the next message box as soon as it is shown.
void onNextModal(std::function<void(QWidget*)> act) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, poll] {
        QWidget* w = QApplication::activeModalWidget();
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            act(w);
        else
            QTimer::singleShot(5, *poll);
    };
    QTimer::singleShot(0, *poll);
}

QAbstractButton* buttonWithText(QWidget* box, const QString& text) {
    for (auto* b : box->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Answers the next error report with the button of this text and remembers what it showed.
struct ReportSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
    bool anyWindowVisible = false;
};

std::shared_ptr<ReportSeen> answerReport(const QString& button) {
    auto seen = std::make_shared<ReportSeen>();
    onNextModal([seen, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Main)})
            if (f && f->isVisible())
                seen->anyWindowVisible = true;
        buttonWithText(box, button)->click();
    });
    return seen;
}

// A form whose close handler can refuse or fail.
class ProbeForm : public TForm {
public:
    std::function<void(widgets::TCloseAction*)> onClose;
    ProbeForm() {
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

class ThrowingButton : public QPushButton {
public:
    ThrowingButton() {
        connect(this, &QPushButton::clicked, [] { throw std::runtime_error("Boom"); });
    }
};

} // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:

    void reportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString tail = "\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                             "Press Abort to kill the program.";
        QTest::newRow("plain") << "Access denied"
                               << "Access denied." + tail;
        QTest::newRow("ends with a dot") << "Done."
                                         << "Done." + tail;
        QTest::newRow("empty") << "" << tail;
        QTest::newRow("cyrillic") << "Ошибка"
                                  << "Ошибка." + tail;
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
        child.start("bash", {"-c", "exec -a other.bin \"$0\" --scenario title", copy});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString("kafe"));
    }

    // A failure in a handler is reported, and after OK the program goes on.
    void failureInHandler() {
        ThrowingButton button;
        auto seen = answerReport("&OK");
        QTimer::singleShot(0, &button, &QPushButton::click);
        QTRY_VERIFY(seen->shown);
        QCOMPARE(seen->title, QCoreApplication::applicationName());
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY(seen->text.startsWith("Boom.\r\n\r\nPress OK"));
        bool goesOn = false;
        QTimer::singleShot(0, [&] { goesOn = true; });
        QTRY_VERIFY(goesOn);
    }

    // How the process ends, in a child process of its own: the exit code, and what it printed
    // (one mark per report shown, and whether start-up went on).
    void processEnds_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed");
        QTest::newRow("Abort in a handler") << "handler-abort" << 0 << "R";
        QTest::newRow("second failure") << "second-failure" << 0 << "R";
        QTest::newRow("start-up failure, OK") << "startup-ok" << 217 << "R";
        QTest::newRow("start-up failure, Abort") << "startup-abort" << 0 << "R";
        QTest::newRow("create failure, OK") << "create-ok" << 0 << "R went on";
        QTest::newRow("create failure, Abort") << "create-abort" << 0 << "R";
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
        std::shared_ptr<ReportSeen> seen;
        QTimer::singleShot(0, [&] {
            QVERIFY(form.IsModal());
            QCOMPARE(form.ModalResult(), 0);
            form.Close(); // refused
            QTimer::singleShot(20, [&] {
                QCOMPARE(form.ModalResult(), 0);
                QVERIFY(form.isVisible());
                seen = answerReport("&OK");
                form.Close(); // fails
                QTimer::singleShot(50, [&] {
                    QVERIFY(seen->shown);
                    QVERIFY(seen->text.startsWith("Disk Full."));
                    QCOMPARE(form.ModalResult(), 0);
                    QVERIFY(form.isVisible());
                    form.close(); // the close control: goes through now
                });
            });
        });
        QCOMPARE(form.ShowModal(), int(widgets::mrCancel));
        QCOMPARE(attempts, 3);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.IsModal());
        QVERIFY_THROWS_EXCEPTION(std::exception, [&] {
            form.show();
            form.ShowModal(); // a visible window cannot be shown modally
        }());
    }

    // Start-up: the four windows in order, only the main menu visible and centred, its first
    // button focused; "Меню заказов" and back; "Выход" ends with 0.
    void startUpAndNavigation() {
        auto* app = widgets::Application();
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
            QTimer::singleShot(0, [&] {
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
    }

    // A failure that escapes start-up outside a create handler ends the loop with 217 after OK.
    void startUpFailure() {
        auto seen = answerReport("&OK");
        const int result =
            widgets::Application()->Run([] { throw std::runtime_error("Resource not found"); });
        QVERIFY(seen->shown);
        QVERIFY(seen->text.startsWith("Resource not found.\r\n"));
        QCOMPARE(result, 217);
    }

    // A failure in a create handler is reported before any window is visible; start-up goes
    // on and the program works.
    void createHandlerFailure() {
        FailingForm* failing = nullptr;
        auto seen = answerReport("&OK");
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
    }

    // After the main window has closed, a failure shows nothing.
    void nothingShownAfterExit() {
        widgets::Application()->Terminate(); // as "Выход" does
        ThrowingButton button;
        bool boxSeen = false;
        QTimer::singleShot(0, &button, &QPushButton::click);
        QTimer::singleShot(30, [&] { boxSeen = QApplication::activeModalWidget() != nullptr; });
        QTest::qWait(60);
        QVERIFY(!boxSeen);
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
    auto answer = [](const QString& button) {
        onNextModal([button](QWidget* box) {
            mark("R");
            QTimer::singleShot(0, buttonWithText(box, button), &QAbstractButton::click);
        });
    };
    ThrowingButton button;
    if (scenario == "title") {
        mark(qPrintable(QCoreApplication::applicationName()));
        return 0;
    }
    if (scenario == "handler-abort") {
        answer("Abort");
        QTimer::singleShot(0, &button, &QPushButton::click);
    } else if (scenario == "second-failure") {
        onNextModal([&](QWidget*) {
            mark("R");
            QTimer::singleShot(0, &button, &QPushButton::click); // fails again meanwhile
        });
        QTimer::singleShot(0, &button, &QPushButton::click);
    } else if (scenario == "startup-ok" || scenario == "startup-abort") {
        answer(scenario == "startup-ok" ? "&OK" : "Abort");
        return app.Run([] { throw std::runtime_error("Resource not found"); });
    } else if (scenario == "create-ok" || scenario == "create-abort") {
        answer(scenario == "create-ok" ? "&OK" : "Abort");
        return app.Run([&] {
            FailingForm* failing = nullptr;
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
