// The application object: the one catch-all for failures, the error report, start-up and ending.
#include "widgets/application.h"

#include "core/osfile.h"
#include "widgets/forms.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace widgets {

namespace {

const QEvent::Type StartUpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries the start-up sequence so that it runs inside notify(), like every other handler.
class StartUpCarrier : public QObject {
public:
    explicit StartUpCarrier(std::function<void()> run) : run_(std::move(run)) {}
    bool event(QEvent* e) override {
        if (e->type() != StartUpEvent)
            return QObject::event(e);
        run_();
        return true;
    }

private:
    std::function<void()> run_;
};

// Decodes a failure message: UTF-8 when valid, otherwise byte for byte as Latin-1.
QString decodeMessage(std::string_view message) {
    const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        text = QString::fromLatin1(bytes);
    return text;
}

} // namespace

std::function<void(int)> TApplication::exitNow = [](int code) { std::_Exit(code); };

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Hiding the main menu while a sub-window is open must not end the program.
    setQuitOnLastWindowClosed(false);
    // The title comes from the executable itself (/proc/self/exe, GetModuleFileNameW), not from
    // argv[0], which the caller chooses and Qt would use with its extension.
    std::string exe;
    if (core::osFileSystem().executablePath(exe) == 0)
        setApplicationName(
            TitleFromPath(QString::fromUtf8(exe.data(), static_cast<qsizetype>(exe.size()))));
}

QString TApplication::TitleFromPath(const QString& path) {
    qsizetype start = path.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    start = std::max(start, path.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    const QString name = path.mid(start);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

TApplication::~TApplication() {
    destroyForms();
}

TApplication* Application() {
    return static_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::registerForm(TForm* form, std::function<void()> forget) {
    forms_.push_back({std::unique_ptr<TForm>(form), std::move(forget)});
    if (!mainForm_)
        mainForm_ = form;
    form->Create();
}

void TApplication::destroyForms() {
    // Reverse order of creation, without any close handler.
    while (!forms_.empty()) {
        Created last = std::move(forms_.back());
        forms_.pop_back();
        last.form.reset();
        last.forget();
    }
    mainForm_ = nullptr;
}

int TApplication::Run(const std::function<void()>& startUp) {
    terminated_ = false;
    StartUpCarrier carrier(startUp);
    postEvent(&carrier, new QEvent(StartUpEvent));
    const int code = exec();
    destroyForms();
    return code;
}

void TApplication::Terminate() {
    terminated_ = true;
    quit();
}

QString TApplication::ReportText(std::string_view message) {
    QString text = decodeMessage(message);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                                 "Press Abort to kill the program.");
}

QMessageBox* TApplication::BuildReport(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, applicationName(), text,
                                QMessageBox::NoButton, parent);
    QPushButton* ok = box->addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok); // Escape and the close control answer OK
    box->setObjectName(QStringLiteral("ErrorReport"));
    return box;
}

void TApplication::handleFailure(std::string_view message, bool duringStartUp) {
    if (terminated_)
        return; // after "Выход" a failure shows nothing
    if (reporting_) {
        exitNow(0); // a second failure while a report is open: end at once
        return;
    }
    reporting_ = true;
    QMessageBox* box = BuildReport(nullptr, ReportText(message));
    box->exec();
    const bool abort = box->clickedButton() &&
                       box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
    delete box;
    reporting_ = false;
    if (abort) {
        exitNow(0);
        return;
    }
    if (duringStartUp)
        exit(217);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // The only place in the program where failures are caught.
    const bool startUp = event->type() == StartUpEvent;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        handleFailure(e.what(), startUp);
    } catch (...) {
        handleFailure("Unknown exception", startUp);
    }
    return true;
}

} // namespace widgets
