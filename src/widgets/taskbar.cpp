// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The taskbar rule: the main window is the one entry, minimised windows too; each named by the
// title (X11). Windows leaves owned windows off by itself; a minimised one is put on.
#include "widgets/taskbar.h"

#include "widgets/application.h"
#include "widgets/forms.h"
#include "widgets/x11.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSet>
#include <QWidget>
#include <QWindow>

#ifdef VENTOLA_X11
#include <algorithm>
#include <cstring>
#include <vector>
#elif defined(Q_OS_WIN)
#include <windows.h>

#include <shobjidl.h>
#endif

namespace widgets {

namespace {

#ifdef VENTOLA_X11

using x11::connection;
using x11::Reply;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Adds _NET_WM_STATE_SKIP_TASKBAR to the window's state before it is mapped: the window manager
// reads the state when it takes the window on, and removes it when the window is withdrawn, so
// this is done at every showing. Qt adds its own states (modal, say) to what it finds there.
void skipTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t> atoms;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + reply->value_len);
    }
    if (std::find(atoms.begin(), atoms.end(), skip) != atoms.end())
        return;
    atoms.push_back(skip);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
}

// Gives the window the application title as its icon name, the text a taskbar shows for its
// entry where it reads the icon name apart from the title bar (EWMH _NET_WM_ICON_NAME, and ICCCM
// WM_ICON_NAME for older desktops); the caption stays as it is. Qt writes an empty
// _NET_WM_ICON_NAME when it creates the native window, so this comes after that, at every showing.
void nameTaskbarEntry(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QString title = QCoreApplication::applicationName();
    const xcb_atom_t netName = internAtom(c, "_NET_WM_ICON_NAME");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
    if (netName == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const QByteArray bytes = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netName, utf8, 8,
                        static_cast<uint32_t>(bytes.size()), bytes.constData());
    // WM_ICON_NAME is Latin-1 text (STRING); a title beyond it goes as UTF-8, as desktops read it.
    const bool latin1 =
        std::all_of(title.cbegin(), title.cend(), [](QChar ch) { return ch.unicode() < 0x100; });
    const QByteArray legacy = latin1 ? title.toLatin1() : bytes;
    const xcb_atom_t type = latin1 ? xcb_atom_t{XCB_ATOM_STRING} : utf8;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, type, 8,
                        static_cast<uint32_t>(legacy.size()), legacy.constData());
}

// Asks the window manager to leave the managed window off the taskbar, or to put it there: a
// window on screen changes its state through the manager (EWMH _NET_WM_STATE message).
void askSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipAtom = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipAtom == XCB_ATOM_NONE)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = state;
    message.data.data32[0] = skip ? 1 : 0; // add, remove
    message.data.data32[1] = skipAtom;
    message.data.data32[3] = 1; // from an ordinary application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

#elif defined(Q_OS_WIN)

// Windows leaves a window that has an owner off the taskbar by itself, unless its extended style
// asks for a button (WS_EX_APPWINDOW): every window of the program but the main menu has an owner
// (README, Windows). Only a minimised window is given the style, so it goes before each showing.
void skipTaskbar(QWidget* window) {
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (style & WS_EX_APPWINDOW)
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style & ~LONG_PTR{WS_EX_APPWINDOW});
}

// Windows shows the caption of the window that has the button; there is no other text.
void nameTaskbarEntry(QWidget*) {}

// Gives the window on screen a taskbar button, or takes it away. The taskbar reads the style
// when a window is shown, so it is also told at once (ITaskbarList); Wine's X11 driver turns the
// style into the window's _NET_WM_STATE for the window manager.
void askSkipTaskbar(QWidget* window, bool skip) {
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      skip ? style & ~LONG_PTR{WS_EX_APPWINDOW} : style | WS_EX_APPWINDOW);
    ITaskbarList* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&list))))
        return; // the style alone then: the button comes or goes when the window is next shown
    if (SUCCEEDED(list->HrInit()))
        static_cast<void>(skip ? list->DeleteTab(hwnd) : list->AddTab(hwnd));
    list->Release();
}

#else

void skipTaskbar(QWidget*) {}
void nameTaskbarEntry(QWidget*) {}
void askSkipTaskbar(QWidget*, bool) {}

#endif

const char* const watcherName = "widgets::TaskbarWatcher";

// A window of the program that may have a taskbar entry: the main window, and any other while it
// is minimised.
bool entryWindow(QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog; // pop-ups, tool tips: never on a taskbar
}

// A window of the program other than the main window, which the taskbar leaves out while it is
// on screen.
bool subWindow(QObject* o) {
    if (!entryWindow(o))
        return false;
    const auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    return !(app && app->MainForm() == o);
}

bool minimised(const QWindow* w) {
    return w && w->isVisible() && (w->windowStates() & Qt::WindowMinimized);
}

class TaskbarWatcher : public QObject {
public:
    explicit TaskbarWatcher(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(watcherName));
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // The show event comes after the native window exists and before it is mapped.
        if (e->type() == QEvent::Show && !e->spontaneous() && entryWindow(watched)) {
            nameTaskbarEntry(static_cast<QWidget*>(watched));
            if (subWindow(watched))
                skipTaskbar(static_cast<QWidget*>(watched));
        }
        if (e->type() == QEvent::Hide && !e->spontaneous())
            onTaskbar_.remove(watched); // left out again when next shown
        // A minimised window is on the taskbar, or the user could not find it again: choosing
        // the entry brings it back, and it leaves the taskbar again.
        if (e->type() == QEvent::WindowStateChange && subWindow(watched))
            QMetaObject::invokeMethod(this, &TaskbarWatcher::update, Qt::QueuedConnection);
        return false;
    }

private:
    // One entry for what is minimised: a window minimised together with the window it belongs to
    // (the editor with the orders window) is reached through that one.
    void update() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!subWindow(w) || !w->isVisible() || !w->windowHandle())
                continue;
            const QWindow* handle = w->windowHandle();
            const bool entry = minimised(handle) && !minimised(handle->transientParent());
            if (entry != onTaskbar_.contains(w)) {
                askSkipTaskbar(w, !entry);
                if (entry)
                    onTaskbar_.insert(w);
                else
                    onTaskbar_.remove(w);
            }
        }
    }

    QSet<const QObject*> onTaskbar_; // sub-windows given an entry; compared, never dereferenced
};

} // namespace

void KeepSubWindowsOffTaskbar() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(watcherName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new TaskbarWatcher(app)); // owned by the application
}

} // namespace widgets
