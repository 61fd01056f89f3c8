// Start-up: creates the four windows in their fixed order and shows the main menu.
#include "startup.h"

#include "unit1.h"
#include "unit2.h"
#include "unit3.h"
#include "unit4.h"
#include "widgets/application.h"

namespace ventola {

void StartUp() {
    widgets::TApplication* app = widgets::Application();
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
