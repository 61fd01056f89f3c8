// The application object: the one catch-all for failures, the error report, start-up and ending.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>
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

    // Creates a form and registers it for destruction at the end; the first one created is the
    // main window. `ref` is set as soon as the object exists, before its create handler runs, and
    // back to null if construction fails.
    template <class T, class... Args> void CreateForm(T*& ref, Args&&... args) {
        ref = nullptr;
        ref = new T(std::forward<Args>(args)...);
        registerForm(ref, [&ref] { ref = nullptr; });
    }

    TForm* MainForm() const { return mainForm_; }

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

    // How the process ends at once ("Abort", a second failure). Tests replace it.
    static std::function<void(int)> exitNow;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void registerForm(TForm* form, std::function<void()> forget);
    void handleFailure(std::string_view message, bool duringStartUp);
    void destroyForms();

    struct Created {
        std::unique_ptr<TForm> form;  // the others are owned by the main window but go first
        std::function<void()> forget; // clears the form's global reference once it is gone
    };
    std::vector<Created> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool reporting_ = false;
};

TApplication* Application();

} // namespace widgets
