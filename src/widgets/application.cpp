// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The application object: the error report, the guard that brings each handler's failure to it,
// start-up and ending.
#include "widgets/application.h"

#include "core/osfile.h"
#include "widgets/forms.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace widgets {

namespace {

const QEvent::Type StartUpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries the start-up sequence so that it runs as the first event of the loop. A failure that
// escapes it (outside a create handler, which has its own guard) ends the run with 217 after OK.
class StartUpCarrier : public QObject {
public:
    StartUpCarrier(std::function<void()> run, std::function<void()> failed)
        : run_(std::move(run)), failed_(std::move(failed)) {}
    bool event(QEvent* e) override {
        if (e->type() != StartUpEvent)
            return QObject::event(e);
        try {
            run_();
        } catch (...) {
            failed_();
        }
        return true;
    }

private:
    std::function<void()> run_;
    std::function<void()> failed_;
};

// The message of the exception being handled.
std::string currentMessage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // Said in words the user understands ("std::bad_alloc" is the library's name for it);
        // the report adds the period. The text is short enough to need no memory of its own.
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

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
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

TForm* TApplication::MainForm() const {
    return mainForm_;
}

void TApplication::registerForm(std::unique_ptr<TForm> created) {
    TForm* const form = created.get();
    if (form->parentWidget())
        (void)created.release(); // its parent window owns it
    else
        owned_.push_back(std::move(created));
    connect(form, &QObject::destroyed, this, &TApplication::forgetForm);
    if (!mainForm_)
        mainForm_ = form;
    form->Create();
}

void TApplication::forgetForm(QObject* form) {
    // Destroyed by other means than destroyForms (deleteLater): let go of it.
    for (auto& owned : owned_)
        if (owned.get() == form)
            (void)owned.release();
    std::erase(owned_, nullptr);
}

void TApplication::destroyForms() {
    // Reverse order of creation, without any close handler; a window destroys the windows it
    // owns, the last created first, before itself (TForm).
    while (!owned_.empty()) {
        std::unique_ptr<TForm> last = std::move(owned_.back());
        owned_.pop_back();
        last.reset();
    }
}

int TApplication::Run(const std::function<void()>& startUp) {
    terminated_ = false;
    StartUpCarrier carrier(startUp, [this] { reportCurrent(true); });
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

QWidget* TApplication::BoxOwner() {
    if (QWidget* modal = activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget* active = activeWindow(); active && active->isVisible())
        return active;
    TApplication* const app = Application();
    if (!app)
        return nullptr;
    if (app->mainForm_ && app->mainForm_->isVisible())
        return app->mainForm_;
    if (!app->hiddenOwner_) {
        app->hiddenOwner_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        app->hiddenOwner_->setObjectName(QStringLiteral("HiddenBoxOwner"));
        // A box is centred on its owner: this one spans the desktop.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            app->hiddenOwner_->setGeometry(screen->virtualGeometry());
        app->hiddenOwner_->winId(); // a native window to own the box's, never shown
    }
    return app->hiddenOwner_.get();
}

void TApplication::ReportCurrentException() {
    TApplication* const app = Application();
    if (!app)
        throw;
    app->reportCurrent(false);
}

void TApplication::reportCurrent(bool duringStartUp) {
    if (painting_ > 0) {
        // No report loop inside a paint event: its painter is active and a nested paint would
        // break it. The first failure is reported once the painting is over, as when it ended
        // the painting; the painting's further failures add nothing.
        if (!failedWhilePainting_)
            failedWhilePainting_ = currentMessage();
        return;
    }
    handleFailure(currentMessage(), duringStartUp);
}

void TApplication::handleFailure(std::string_view message, bool duringStartUp) {
    if (terminated_)
        return; // after "Выход" a failure shows nothing
    if (reporting_) {
        exitNow(0); // a second failure while a report is open: end at once
        return;
    }
    reporting_ = true;
    QMessageBox* box = BuildReport(BoxOwner(), ReportText(message));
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
    // Only the last resort: each handler catches its own failure at its edge (Guarded).
    try {
        if (event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        const bool result = notifyPaint(receiver, event);
        if (painting_ == 0 && failedWhilePainting_) {
            // The painting is over: now the report of a failure in it can open.
            const std::string message = std::move(*failedWhilePainting_);
            failedWhilePainting_.reset();
            handleFailure(message, false);
        }
        return result;
    } catch (...) {
        ++lastResortCatches_;
        if (painting_ == 0)
            failedWhilePainting_.reset(); // this failure ended that painting: it is the one told
        reportCurrent(event->type() == StartUpEvent);
    }
    return true;
}

bool TApplication::notifyPaint(QObject* receiver, QEvent* event) {
    ++painting_;
    const auto painted = qScopeGuard([this] { --painting_; });
    return QApplication::notify(receiver, event);
}

} // namespace widgets
