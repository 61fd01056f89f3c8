// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The second press of a double click whose first press hid its window: it acts on nothing.
#include "widgets/clickguard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

namespace widgets {

namespace {

const char* const guardName = "widgets::ClickGuard";

class ClickGuard : public QObject {
public:
    explicit ClickGuard(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(guardName));
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // Each mouse event reaches its window first, once, and only then a widget in it.
            return watched->isWindowType() &&
                   mouse(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(e));
        case QEvent::Hide:
            if (watched->isWidgetType())
                hidden(static_cast<QWidget*>(watched));
            return false;
        default:
            return false;
        }
    }

private:
    struct Press {
        QPointer<QWindow> window;
        Qt::MouseButton button = Qt::NoButton;
        QPointF global;
        quint64 time = 0;
    };

    bool mouse(QWindow* window, QMouseEvent* e) {
        if (e->type() == QEvent::MouseButtonPress) {
            const bool second =
                armed_.button != Qt::NoButton && e->button() == armed_.button &&
                e->timestamp() - armed_.time <
                    quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                (e->globalPosition() - armed_.global).manhattanLength() <=
                    QGuiApplication::styleHints()->mouseDoubleClickDistance();
            armed_ = {};
            if (second) {
                swallowed_ = e->button();
                return true;
            }
            last_ = {window, e->button(), e->globalPosition(), e->timestamp()};
            return false;
        }
        if (swallowed_ == Qt::NoButton || e->button() != swallowed_)
            return false;
        if (e->type() == QEvent::MouseButtonRelease)
            swallowed_ = Qt::NoButton;
        return true; // the double click and the release of the swallowed press
    }

    void hidden(QWidget* w) {
        // The window that the last press went to has hidden (closed, or hid itself to open another
        // one): that press may be the first of a double click, whose second press would land on
        // whatever is under the pointer now. A press long ago is too old to arm anything.
        if (w->isWindow() && last_.window && last_.window == w->windowHandle())
            armed_ = last_;
    }

    Press last_;
    Press armed_;
    Qt::MouseButton swallowed_ = Qt::NoButton;
};

} // namespace

void GuardClicksAfterWindowHides() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(guardName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ClickGuard(app)); // owned by the application
}

} // namespace widgets
