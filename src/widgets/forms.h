// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TForm: a top-level window with modal results, ShowModal, Close, the close step, desktop
// centring and the dialog keys (Enter and Escape acting on key release).
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEventLoop;
class QKeyEvent;

namespace widgets {

// What closing does to a window: nothing (the window stays open), hide it, or hide and then
// destroy it (deleteLater; only for a window on the heap, owned by its parent window or the
// application). There is no minimising close: a modal window that has ended is always hidden.
enum TCloseAction { caNone, caHide, caFree };

// Modal results in use: 0 while open, 1 OK, 2 Cancel.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget {
    Q_OBJECT
public:
    enum class Placement { DesktopCenter, Designed };

    explicit TForm(QWidget* owner = nullptr);
    ~TForm() override;

    // Runs the create handler (OnCreate); a failure there is reported and creation goes on.
    void Create();

    // Shows the window modally and returns its modal result (never 0) once it has closed.
    int ShowModal();
    // Modal window: sets the modal result to 2; the modal loop's close step then runs the close
    // handler, whose failure keeps the window open. Main window: ends the program. Any other: runs
    // the close handler (a failure there goes to the caller) and does what it decided.
    void Close();
    void Show();
    void Hide();

    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);
    bool IsModal() const { return loop_ != nullptr; }

    void SetPlacement(Placement p) { placement_ = p; }
    Placement GetPlacement() const { return placement_; }

    // Dialog keys: Enter clicks the focused button, otherwise the default button; Escape clicks
    // the cancel button. Without them, the keys do nothing.
    // The default button is drawn as such; it still acts only on Enter's release.
    void SetDefaultButton(QAbstractButton* b);
    void SetCancelButton(QAbstractButton* b) { cancelButton_ = b; }
    // Whether the window has a default or a cancel button: then it is a dialog.
    bool HasDialogButtons() const { return defaultButton_ || cancelButton_; }
    // A button whose click sets the window's modal result.
    void SetButtonModalResult(QAbstractButton* b, int result);

    // Whether a dialog key whose release has just come in is in fact still held down: then the
    // release belongs to the key's auto-repeat (Qt marks such releases only when it sees the
    // repeated press already queued). Asks the window system; where it cannot tell, no. Tests
    // replace it.
    static std::function<bool(const QKeyEvent&)> keyStillDown;

    // Where a window of this client size has its top-left corner when centred on the rectangle
    // spanning all monitors, each half rounded toward zero.
    static QPoint DesktopCentre(const QSize& client);

    // The form's own events are raised inside a guard (Guarded): connect handlers to them
    // directly.
signals:
    void OnCreate();
    void OnShow();
    void OnClose(widgets::TCloseAction* action);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void runCloseStep();
    // Makes the window stay above `blocked` while it is shown modally; null: above its parent.
    void keepAbove(QWidget* blocked);
    void placeOnShow();

    int modalResult_ = mrNone;
    TCloseAction closeAction_ = caHide; // how the last modal showing was closed
    QEventLoop* loop_ = nullptr;
    Placement placement_ = Placement::DesktopCenter;
    QPointer<QAbstractButton> defaultButton_;
    QPointer<QAbstractButton> cancelButton_;
    QPointer<QObject> keyPressedIn_; // where the last Enter or Escape went down
    int keyPressed_ = 0;
    int heldKey_ = 0; // Enter or Escape held down in this window: its further presses are repeats
    int listKey_ = 0; // a key that went down while a drop-down list of this window was open
};

} // namespace widgets
