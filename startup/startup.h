// The main line: start-up, the command line and the shutdown.
#pragma once

#include <cstdint>
#include <string>

// The N of --max-records: a whole number from 1 to 2^31 - 1, digits only;
// `limit` is written only when the text is one.
bool ParseRecordLimit(const char* text, int32_t& limit);
inline constexpr const char* RecordLimitComplaint = "--max-records needs a whole number from 1 to 2147483647";
// Start-up steps 1 to 8 (hooks, banner, screen, colour map, cursor, reset).
void StartUp();
// Start-up step 11: restore the screen and end with exit code 0.
[[noreturn]] void ShutDown();
// The ColourMap: identity, or the monochrome mapping of each attribute.
void BuildColourMap(bool monochrome);
uint8_t MonochromeAttribute(uint8_t attribute);
// The import of a CSV or TSV file (`--import` among the arguments): the
// exit status, 2 for a usage error after saying what is wrong. A
// successful import ends the process itself, with status 0.
bool IsImportCommand(int argc, char** argv);
int ImportCommand(int argc, char** argv, const std::string& program);
