// Start-up: creates the four windows in their fixed order and shows the main menu.
#pragma once

namespace ventola {
void StartUp();
}
