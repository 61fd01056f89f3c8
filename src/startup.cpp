// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: creates the four windows in their fixed order and shows the main menu.
#include "startup.h"

#include "unit1.h"
#include "unit2.h"
#include "unit3.h"
#include "unit4.h"
#include "widgets/application.h"
#include "widgets/taskbar.h"

#include <QApplication>
#include <QIcon>

namespace ventola {

namespace {
// The application icon in its six sizes, which the build renders from forms/ventola.svg into the
// program's resources. Every window shows it; none has an icon of its own.
void LoadApplicationIcon() {
    QIcon icon;
    for (const int size : {256, 128, 64, 48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/ventola-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
} // namespace

void StartUp() {
    widgets::TApplication* app = widgets::Application();
    LoadApplicationIcon();
    // The main menu is the program's only taskbar entry: hidden, the program has none.
    widgets::KeepSubWindowsOffTaskbar();
    // The main menu comes first and so becomes the main window; it owns the others, which
    // therefore have no taskbar entry of their own.
    app->CreateForm(Form1);
    Form1->winId(); // its native window exists at once, still invisible
    app->CreateForm(Main, Form1);
    app->CreateForm(fEdit, Form1);
    app->CreateForm(programma, Form1);
    Form1->Show();
}

} // namespace ventola
