// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TForm: a top-level window with modal results, ShowModal, Close, the close step, desktop
// centring and the dialog keys (Enter and Escape acting on key release).
#include "widgets/forms.h"

#include "widgets/accessibility.h"
#include "widgets/application.h"
#include "widgets/clickguard.h"
#include "widgets/keyboard.h"
#include "widgets/nativeplacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "core/win32.h"
#endif

namespace widgets {

namespace {
const QEvent::Type CloseStepEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

bool isDialogKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool plain(const QKeyEvent* e) {
    return !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool isListKey(int key) {
    return isDialogKey(key) || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// The drop-down list (a popup) of one of this window's controls, if one is open.
QWidget* openList(const QWidget* form) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup || !popup->parentWidget() || popup->parentWidget()->window() != form)
        return nullptr;
    return popup;
}

void closeList(QWidget* popup) {
    if (auto* combo = qobject_cast<QComboBox*>(popup->parentWidget()))
        combo->hidePopup();
    else
        popup->close();
}
} // namespace

std::function<bool(const QKeyEvent&)> TForm::keyStillDown = [](const QKeyEvent& e) {
    return KeyIsDownNow(e.nativeScanCode()).value_or(false);
};

TForm::TForm(QWidget* owner) : QWidget(owner, Qt::Window) {
    qApp->installEventFilter(this);
    GuardClicksAfterWindowHides();
    InstallFormAccessibility();
}

TForm::~TForm() {
    // The windows this one owns go first, the last created first, as the application destroys its
    // own; Qt would delete them in order of creation.
    const QList<TForm*> owned = findChildren<TForm*>(Qt::FindDirectChildrenOnly);
    for (auto it = owned.crbegin(); it != owned.crend(); ++it)
        delete *it;
}

void TForm::Create() {
    Guarded([this] { emit OnCreate(); });
}

QPoint TForm::DesktopCentre(const QSize& client) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
    return {desk.left() + (desk.width() - client.width()) / 2,
            desk.top() + (desk.height() - client.height()) / 2};
}

void TForm::placeOnShow() {
    if (placement_ != Placement::DesktopCenter)
        return;
    // The client area is centred, the same at every showing: the frame is not known before the
    // first one, and `move` places the frame once it is.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    move(DesktopCentre(size()) - frameOffset);
}

void TForm::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) {
        // On a scaled screen Qt asks the window manager for resize steps of its scale factor,
        // rounded (2 pixels at 1.5 times), counted from the base size, or from none: an odd scaled
        // width such as 963 would be cut to 962. Counted from the window's own size, the size it
        // is shown at is exactly its scaled one; the user's resizing keeps Qt's steps.
        setBaseSize(size());
        placeOnShow();
        Guarded([this] { emit OnShow(); });
    }
    QWidget::showEvent(e);
}

void TForm::Show() {
    show();
    // The same centre once more in device pixels, where Qt's scaled pixels may miss it by one.
    // This comes after Qt has handed its own position to the window system on showing.
    if (placement_ == Placement::DesktopCenter)
        CentreOnDesktopNatively(this);
    raise();
    activateWindow();
}

void TForm::Hide() {
    hide();
}

void TForm::keepAbove(QWidget* blocked) {
#ifdef Q_OS_WIN
    // Windows keeps a window above its owner only: a modal window is owned by the window it
    // blocks, or a click on that one would raise it over the modal window (the editor's owner
    // would be the hidden main menu). On X11 the window manager already keeps the program's
    // modal window above its others.
    QWidget* const owner = blocked && blocked->isVisible() && blocked != this ? blocked->window()
                           : parentWidget() ? parentWidget()->window()
                                            : nullptr;
    const auto hwnd = reinterpret_cast<HWND>(winId());
    QWindow* const ownerHandle = owner ? owner->windowHandle() : nullptr;
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(ownerHandle);
    // Qt hands a new owner to the native window only when it shows it; the window is hidden here,
    // and must not stay owned by one that may be destroyed first (Windows would destroy it too).
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT,
                      ownerHandle ? static_cast<LONG_PTR>(ownerHandle->winId()) : 0);
#else
    (void)blocked;
#endif
}

int TForm::ShowModal() {
    if (isVisible() || !isEnabled() || loop_)
        throw std::runtime_error("Cannot make a visible window modal");
    modalResult_ = mrNone;
    QPointer<QWidget> previous = QApplication::activeWindow();
    QEventLoop loop;
    loop_ = &loop;
    closeAction_ = caHide;
    // Restores the window's state on every way out.
    const auto restore = qScopeGuard([this, previous] {
        loop_ = nullptr;
        hide();
        keepAbove(nullptr);
        setWindowModality(Qt::NonModal);
        if (previous && previous->isVisible())
            previous->activateWindow();
    });
    setWindowModality(Qt::ApplicationModal);
    keepAbove(previous);
    Show();
    if (modalResult_ != mrNone)
        QCoreApplication::postEvent(this, new QEvent(CloseStepEvent));
    loop.exec(QEventLoop::DialogExec);
    if (closeAction_ == caFree)
        deleteLater(); // once the caller is done with the result
    return modalResult_;
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && loop_)
        QCoreApplication::postEvent(this, new QEvent(CloseStepEvent));
}

void TForm::SetDefaultButton(QAbstractButton* b) {
    if (auto* old = qobject_cast<QPushButton*>(defaultButton_.data()))
        old->setDefault(false);
    defaultButton_ = b;
    if (auto* push = qobject_cast<QPushButton*>(b))
        push->setDefault(true);
}

void TForm::SetButtonModalResult(QAbstractButton* b, int result) {
    connect(b, &QAbstractButton::clicked, this, [this, result] { SetModalResult(result); });
}

void TForm::runCloseStep() {
    if (!loop_ || modalResult_ == mrNone)
        return;
    // The close step is the close handler's edge: a failure there is reported here. Unless the
    // close goes through, the modal result goes back to 0 (before a report opens) and the window
    // stays open.
    TCloseAction action = caHide;
    bool closing = false;
    Guarded([&] {
        const auto reopen = qScopeGuard([&] {
            if (!closing)
                modalResult_ = mrNone;
        });
        emit OnClose(&action);
        closing = action != caNone;
    });
    if (!closing)
        return;
    closeAction_ = action;
    loop_->quit();
}

void TForm::Close() {
    if (loop_) {
        SetModalResult(mrCancel);
        return;
    }
    if (Application() && Application()->MainForm() == this) {
        Application()->Terminate();
        return;
    }
    TCloseAction action = caHide;
    emit OnClose(&action);
    if (action == caNone)
        return;
    hide();
    if (action == caFree)
        deleteLater();
}

void TForm::closeEvent(QCloseEvent* e) {
    // The close control, the system menu and Alt+F4 all come here: the edge of the close handler
    // of a window that is not modal.
    e->ignore();
    Guarded([this] { Close(); });
}

bool TForm::event(QEvent* e) {
    // A key held while the window loses the keyboard comes up elsewhere: forget it here.
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide)
        heldKey_ = 0;
    if (e->type() == CloseStepEvent) {
        runCloseStep();
        return true;
    }
    return QWidget::event(e);
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);

    // While a drop-down list of this window is open, Enter, Escape and Tab only close it. The list
    // may already close on the shortcut check that precedes the key press, and the press then
    // reaches the control below: it is the list's key all the same, so it is swallowed.
    if (type != QEvent::KeyRelease && isListKey(key->key())) {
        if (QWidget* list = openList(this)) {
            listKey_ = key->key();
            keyPressedIn_ = nullptr;
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                closeList(list);
                return type == QEvent::KeyPress;
            }
            return false; // the list itself picks the entry (Enter) or cancels (Escape)
        }
    }
    if (type == QEvent::ShortcutOverride)
        return false;
    if (listKey_ != 0) {
        const bool listsKey = type == QEvent::KeyPress && listKey_ == key->key();
        listKey_ = 0;
        if (listsKey)
            return true;
    }

    if (!isDialogKey(key->key()))
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // A key event first reaches the focus widget, then its parents: look at that first delivery.
    const bool first = w && w == QApplication::focusWidget();
    const bool mine = first && w->window() == this;
    if (e->type() == QEvent::KeyPress) {
        if (mine) {
            // A held key repeats its press. A repeat does nothing at all, whether Qt marks it or
            // not (a key already down here is not pressed anew), and goes to no control: a
            // focused push button would click on it.
            if (key->isAutoRepeat() || heldKey_ == key->key()) {
                heldKey_ = key->key();
                return true;
            }
            heldKey_ = key->key();
            keyPressedIn_ = plain(key) ? watched : nullptr;
        } else if (w && w->window() != this) {
            keyPressedIn_ = nullptr; // went down in another window, a drop-down list say
        }
        keyPressed_ = key->key();
        // A default push button would click on Enter's press already; here it acts on release.
        return mine && qobject_cast<QPushButton*>(w) && key->key() != Qt::Key_Escape;
    }
    if (!mine)
        return false;
    // The release of a repeat, or one the keyboard contradicts, is not the key coming up.
    if (key->isAutoRepeat() || (keyStillDown && keyStillDown(*key)))
        return true;
    const bool pressedHere = heldKey_ == key->key();
    heldKey_ = 0;
    const bool act =
        pressedHere && keyPressedIn_ == watched && keyPressed_ == key->key() && plain(key);
    keyPressedIn_ = nullptr;
    if (!act)
        return false;
    if (key->key() == Qt::Key_Escape) {
        if (cancelButton_)
            cancelButton_->click();
    } else if (auto* focused = qobject_cast<QAbstractButton*>(w)) {
        focused->click();
    } else if (defaultButton_) {
        defaultButton_->click();
    }
    return true;
}

} // namespace widgets
