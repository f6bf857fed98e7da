/*
 * Defines the shared display state; ColourMap is all zero until it is filled.
 */
#include "console/console.h"

uint8_t ScreenLines = 25;
uint8_t ColourMap[256];
bool ColourScreen = true;
uint16_t NormalCursor = 0x0607;
uint16_t InsertCursor = 0x0507;
uint16_t StartupCursor = 0x0607;
std::string ProgramBanner;
