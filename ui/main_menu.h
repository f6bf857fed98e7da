// The menus of the main loop.
#pragma once

void MainMenu();
// Main-menu item 5: returns when the user chooses "9. Return to main menu".
void ParametersMenu();
