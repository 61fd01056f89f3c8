// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TSpinEdit: an integer spin edit (a line edit with up and down arrow buttons) with a value kept
// apart from its text, a typed-character filter and the canonical text rewritten at set points.
#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>
#include <utility>

class QToolButton;

namespace widgets {

class TSpinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    int Value() const { return value_; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    // Clamps to MinValue..MaxValue and shows the canonical text.
    void SetValue(int v);

    QString Text() const { return text(); }
    // While the field is visible, like typing the text: the value follows if the text is a
    // number. While hidden, only the value can change and the text stays canonical.
    void SetText(const QString& t);

    // How the field's owner reads a text as a value: a number within min..max, or nothing when
    // the text is not one. The value follows the text through it; until one is given, only the
    // arrows, the wheel and SetValue change the value.
    using NumberReader = std::function<std::optional<int>(const QString& text, int min, int max)>;
    void SetNumberReader(NumberReader reader) { reader_ = std::move(reader); }

    // What a screen reader says for the arrow buttons, which show no text.
    void SetArrowNames(const QString& up, const QString& down);

    // Rewrites the text to the value in plain decimal digits.
    void Canonicalize();

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void step(int delta);
    void recompute();
    void placeButtons();
    std::optional<int> readNumber(const QString& text) const;

    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    int wheelDelta_ = 0; // the wheel's turn not yet taken as a step (a fine-grained wheel)
    QToolButton* up_;
    QToolButton* down_;
    NumberReader reader_;
};

} // namespace widgets
