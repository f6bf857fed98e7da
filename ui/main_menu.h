/*
 * Runs the main menu until the user chooses to leave.
 */
#pragma once
void MainMenu();
