// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The application object: the error report, the guard that brings each handler's failure to it,
// start-up and ending.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMessageBox;

namespace widgets {

class TForm;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Runs `startUp` as the first event of the event loop, then the loop until the main window
    // closes; afterwards destroys every form in reverse order of creation. Returns the exit code.
    int Run(const std::function<void()>& startUp);

    // Creates a form and runs its create handler; the first one created is the main window. A
    // form with a parent window is owned by it, the application owns the others. `ref` is set as
    // soon as the object exists, before its create handler runs, stays null if construction
    // fails, and goes back to null when the form is destroyed, whoever destroys it (so `ref`
    // must outlive the form: a window's global reference).
    template <class T, class... Args> void CreateForm(T*& ref, Args&&... args) {
        ref = nullptr;
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        ref = form.get();
        QObject::connect(ref, &QObject::destroyed, [&ref, created = ref] {
            if (ref == created)
                ref = nullptr;
        });
        registerForm(std::move(form));
    }

    TForm* MainForm() const;

    // The main window has closed: the loop ends after the current message; from now on a failure
    // shows nothing.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The application title: the file name of the executable at `path` without its extension
    // ("kafe.run" gives "kafe"). A name that is all extension (".run") is kept whole.
    static QString TitleFromPath(const QString& path);

    // The exact text of the error report for a failure message.
    static QString ReportText(std::string_view message);

    // Builds the error report box (not shown); tests look at it.
    static QMessageBox* BuildReport(QWidget* parent, const QString& text);

    // The owner for a message box or error report about to open: the window that asked (the
    // modal window on top, else the active window, else the main window on screen), or, while
    // no window of the program is on screen (at start-up), a window that is never shown. An owned
    // box stays above its owner and has no taskbar entry of its own: Windows gives one to every
    // visible window without an owner. Without an application object, null once no window of
    // the program is on screen.
    static QWidget* BoxOwner();

    // How the process ends at once ("Abort", a second failure). Tests replace it.
    static std::function<void(int)> exitNow;

    // Hands the exception being handled (call it only inside a catch block) to the error report.
    // Without an application object there is no report: the exception goes on to the caller.
    static void ReportCurrentException();

    // The last resort: a failure that no handler's guard caught (see Guarded) is reported here.
    bool notify(QObject* receiver, QEvent* event) override;
    // How many failures reached notify(). Every handler catches its own, so none should; tests
    // check it.
    int LastResortCatches() const { return lastResortCatches_; }

private:
    void registerForm(std::unique_ptr<TForm> form);
    void forgetForm(QObject* form);
    bool notifyPaint(QObject* receiver, QEvent* event);
    void reportCurrent(bool duringStartUp);
    void handleFailure(std::string_view message, bool duringStartUp);
    void destroyForms();

    // The forms without a parent window, in order of creation. One destroyed by other means
    // (deleteLater) is let go of, not deleted twice.
    std::vector<std::unique_ptr<TForm>> owned_;
    std::unique_ptr<QWidget> hiddenOwner_; // owns the boxes shown while no window is on screen
    QPointer<TForm> mainForm_;
    bool terminated_ = false;
    bool reporting_ = false;
    int lastResortCatches_ = 0;
    int painting_ = 0; // paint events being delivered
    std::optional<std::string> failedWhilePainting_;
};

// The application object, or null when the program's QApplication is not a TApplication.
TApplication* Application();

// Runs one handler. A failure that leaves it is reported right here, at the handler's edge, so
// that no exception unwinds through Qt's frames; the error report then decides how the program
// goes on. A failure while a paint event is delivered (a draw handler's) is reported once that
// painting is over. Returns whether the handler ran to its end.
template <class Handler> bool Guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        TApplication::ReportCurrentException();
    }
    return false;
}

// Connects a signal to a handler method run through Guarded, by member pointers, so that a
// renamed handler fails the build. The handler takes the signal's leading arguments.
// The form's own events (OnCreate, OnShow, OnClose) need no wrapping: TForm guards them where it
// raises them, and the close step must see a close handler's failure itself.
template <class Sender, class Signal, class Receiver, class... Args>
QMetaObject::Connection ConnectHandler(const Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)(Args...)) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        Guarded([&] { (receiver->*handler)(std::forward<Args>(args)...); });
    });
}

} // namespace widgets
