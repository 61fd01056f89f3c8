// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TSpinEdit: an integer spin edit (a line edit with up and down arrow buttons) with a value kept
// apart from its text, a typed-character filter and the canonical text rewritten at set points.
#include "widgets/spinedit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace widgets {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The characters that typing may put into the field; everything else typed is dropped.
bool typable(QChar c) {
    return isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-');
}

QString typableOnly(const QString& s) {
    QString out;
    for (const QChar c : s)
        if (typable(c))
            out += c;
    return out;
}

// Key presses that type a character when Ctrl is held: Ctrl+letter gives a control character,
// Ctrl+Backspace gives DEL. Of these only copy, paste, cut and undo are let through.
bool ctrlTypesCharacter(const QKeyEvent* e) {
    const int key = e->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_Backspace)
        return true;
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).unicode() < 0x20 && key != Qt::Key_Tab && key != Qt::Key_Backtab;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // A click on an arrow gives the field the focus, as a click on the field itself would.
    connect(up_, &QToolButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        step(1);
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        step(-1);
    });
    connect(this, &QLineEdit::textChanged, this, &TSpinEdit::recompute);
    setText(QString::number(value_));
    placeButtons();
}

void TSpinEdit::SetMinValue(int v) {
    min_ = v;
    max_ = std::max(max_, min_);
    SetValue(value_);
}

void TSpinEdit::SetMaxValue(int v) {
    max_ = v;
    min_ = std::min(min_, max_);
    SetValue(value_);
}

void TSpinEdit::SetValue(int v) {
    value_ = std::clamp(v, min_, max_);
    Canonicalize();
}

void TSpinEdit::SetText(const QString& t) {
    if (isVisible()) {
        setText(t);
        return;
    }
    if (const auto n = readNumber(t))
        value_ = *n;
    Canonicalize();
}

void TSpinEdit::SetArrowNames(const QString& up, const QString& down) {
    up_->setAccessibleName(up);
    down_->setAccessibleName(down);
}

std::optional<int> TSpinEdit::readNumber(const QString& text) const {
    return reader_ ? reader_(text, min_, max_) : std::nullopt;
}

void TSpinEdit::Canonicalize() {
    const QString canonical = QString::number(value_);
    if (text() != canonical)
        setText(canonical);
}

void TSpinEdit::recompute() {
    if (const auto n = readNumber(text()))
        value_ = *n;
}

void TSpinEdit::step(int delta) {
    // Typing after an arrow step still replaces a number that was wholly selected.
    const bool allSelected = !text().isEmpty() && selectedText() == text();
    value_ = std::clamp(value_ + delta, min_, max_);
    Canonicalize();
    if (allSelected)
        selectAll();
}

void TSpinEdit::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        step(key == Qt::Key_Up ? 1 : -1);
        e->accept(); // never passed on, so the focus stays here
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(e); // the window's dialog keys see these
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_C:
            copy();
            break;
        case Qt::Key_V:
            paste(); // pasted text is not filtered
            break;
        case Qt::Key_X:
            cut();
            break;
        case Qt::Key_Z:
            undo();
            break;
        default:
            if (!ctrlTypesCharacter(e)) {
                QLineEdit::keyPressEvent(e); // Ctrl+Left, Ctrl+Delete and the like
                return;
            }
            break; // any other control character is dropped
        }
        e->accept();
        return;
    }
    const QString t = e->text();
    if (t.isEmpty() || !t.at(0).isPrint()) {
        QLineEdit::keyPressEvent(e); // Backspace, Delete, Home, End, Left, Right...
        return;
    }
    // Alt with a character types nothing.
    const QString kept = (e->modifiers() & Qt::AltModifier) ? QString() : typableOnly(t);
    if (kept == t)
        QLineEdit::keyPressEvent(e);
    else if (!kept.isEmpty())
        insert(kept);
    e->accept();
}

void TSpinEdit::wheelEvent(QWheelEvent* e) {
    // The wheel steps like the arrows, but only while the field has the focus: turned over a
    // field the user is not working in, it must not change a value unnoticed.
    if (!hasFocus()) {
        wheelDelta_ = 0;
        e->ignore();
        return;
    }
    wheelDelta_ += e->angleDelta().y();
    const int steps = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        step(steps);
    e->accept();
}

void TSpinEdit::inputMethodEvent(QInputMethodEvent* e) {
    // Text composed by an input method is typed text as well.
    const QString kept = typableOnly(e->commitString());
    if (kept == e->commitString()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent filtered(e->preeditString(), e->attributes());
    filtered.setCommitString(kept, e->replacementStart(), e->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
}

void TSpinEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A context menu opening over the field does not take the focus away from it.
    if (e->reason() != Qt::PopupFocusReason)
        Canonicalize();
}

void TSpinEdit::showEvent(QShowEvent* e) {
    QLineEdit::showEvent(e);
    Canonicalize();
}

void TSpinEdit::hideEvent(QHideEvent* e) {
    QLineEdit::hideEvent(e);
    Canonicalize();
}

void TSpinEdit::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    placeButtons();
}

void TSpinEdit::placeButtons() {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int inner = std::max(2, height() - 2 * frame);
    const int w = std::max(12, inner * 2 / 3 + 1);
    const int upHeight = inner / 2;
    const int x = width() - frame - w;
    up_->setGeometry(x, frame, w, upHeight);
    down_->setGeometry(x, frame + upHeight, w, inner - upHeight);
    setTextMargins(0, 0, w, 0);
}

} // namespace widgets
