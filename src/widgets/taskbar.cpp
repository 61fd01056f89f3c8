// The taskbar rule: the main window is the program's one taskbar entry; no other window has one.
#include "widgets/taskbar.h"

#include "widgets/application.h"
#include "widgets/forms.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#if defined(VENTOLA_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace widgets {

namespace {

#if defined(VENTOLA_HAVE_XCB) && QT_CONFIG(xcb)

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Adds _NET_WM_STATE_SKIP_TASKBAR to the window's state before it is mapped: the window manager
// reads the state when it takes the window on, and removes it when the window is withdrawn, so
// this is done at every showing. Qt adds its own states (modal, say) to what it finds there.
void skipTaskbar(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return; // another platform: offscreen, Wayland
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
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

#else

void skipTaskbar(QWidget*) {}

#endif

const char* const watcherName = "widgets::TaskbarWatcher";

class TaskbarWatcher : public QObject {
public:
    explicit TaskbarWatcher(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(watcherName));
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // The show event comes after the native window exists and before it is mapped.
        if (e->type() != QEvent::Show || e->spontaneous())
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow())
            return false;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            return false; // pop-ups, tool tips: never on a taskbar anyway
        const auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        if (app && app->MainForm() == w)
            return false;
        skipTaskbar(w);
        return false;
    }
};

} // namespace

void KeepSubWindowsOffTaskbar() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(watcherName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new TaskbarWatcher(app)); // owned by the application
}

} // namespace widgets
