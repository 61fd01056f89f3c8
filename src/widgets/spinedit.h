// TSpinEdit: an integer spin edit (a line edit with up and down arrow buttons) with a value kept
// apart from its text, a typed-character filter and the canonical text rewritten at set points.
#pragma once

#include <QLineEdit>

#include <optional>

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

    // The text as a whole number, rounded to whole and clamped to min..max; nothing when the
    // whole text is not a number (empty, a sign alone, "1-2", letters...). A fraction uses the
    // decimal separator of the default locale.
    static std::optional<int> ReadNumber(const QString& text, int min, int max);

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

    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    int wheelDelta_ = 0; // the wheel's turn not yet taken as a step (a fine-grained wheel)
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace widgets
