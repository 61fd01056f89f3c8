// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program's entry: the application object and the start-up sequence.
#include "startup.h"
#include "widgets/application.h"

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    return app.Run(ventola::StartUp);
}
