// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The standard message dialog: a caption, a message, an icon for its type and Yes/No answers.
#pragma once

#include "widgets/forms.h"

#include <QFlags>
#include <QString>

namespace widgets {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes = 0x1, mbNo = 0x2 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Answers of MessageDlg besides mrCancel (forms.h).
enum : int { mrYes = 6, mrNo = 7 };

// Shows a modal message box and waits for the answer: mrYes or mrNo for the button clicked
// (Enter clicks the focused button, at first Yes, the default), mrCancel for Escape or the close
// control. Buttons appear as "&Yes" then "&No", in that order on every desktop. The message is
// plain text; with no buttons asked only Escape and the close control answer. `helpCtx` is
// accepted and unused: there is no help.
int MessageDlg(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
               int helpCtx);

// For tests where the box is not the subject: the next MessageDlg returns `answer` at once and
// shows no box. mrNone withdraws an answer not yet taken.
void SetNextAnswer(int answer);
// The answer still waiting for the next box; mrNone once a box has taken it.
int NextAnswer();

} // namespace widgets
