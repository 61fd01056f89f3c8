// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window tests' one way of acting inside a modal window or box: these run their own event
// loop, so a test arms a watch before showing them, and the watch acts from inside that loop.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace modal {

// Once the next modal window that `match` accepts is up and visible, runs `act` on it from inside
// its modal loop, once. The watch stops looking when it goes. Where keys go through the window,
// `act` waits for its activation first (the offscreen platform may not activate a window shown
// again).
[[nodiscard]] inline std::unique_ptr<QTimer> When(std::function<bool(QWidget*)> match,
                                                  std::function<void(QWidget*)> act) {
    auto watch = std::make_unique<QTimer>();
    watch->setInterval(5);
    QObject::connect(watch.get(), &QTimer::timeout, watch.get(),
                     [w = watch.get(), match = std::move(match), act = std::move(act)] {
                         QWidget* const top = QApplication::activeModalWidget();
                         if (!top || !top->isVisible() || !match(top))
                             return;
                         w->stop();
                         act(top);
                     });
    watch->start();
    return watch;
}

inline bool IsMessageBox(QWidget* w) {
    return qobject_cast<QMessageBox*>(w) != nullptr;
}

// Matches one window.
inline std::function<bool(QWidget*)> Is(const QWidget* window) {
    return [window](QWidget* w) { return w == window; };
}

} // namespace modal
