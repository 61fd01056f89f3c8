// The keyboard's own state, where the window system tells it (X11).
#include "widgets/keyboard.h"

#include <QGuiApplication>

#if defined(VENTOLA_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace widgets {

#if defined(VENTOLA_HAVE_XCB) && QT_CONFIG(xcb)

std::optional<bool> KeyIsDownNow(quint32 nativeScanCode) {
    // The upper bound keeps the index below inside the reply's 32 bytes of key bits; 0 is no key's
    // code.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || nativeScanCode == 0 ||
        nativeScanCode > 255)
        return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    struct FreeReply {
        void operator()(void* p) const { std::free(p); }
    };
    // Blocks until the X server answers; xcb hands over a malloc'ed reply, hence std::free.
    const std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap)
        return std::nullopt;
    // One bit per keycode, lowest first: code 38 is bit 6 of byte 4.
    return (keymap->keys[nativeScanCode / 8] >> (nativeScanCode % 8) & 1) != 0;
}

#else

// Without XCB the answer is unknown, which callers must not take for "up".
std::optional<bool> KeyIsDownNow(quint32) {
    return std::nullopt;
}

#endif

} // namespace widgets
