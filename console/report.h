// The report stream: output destination, the ReportFile, page headers and
// the screen markers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern std::string OutputDestination; // "CON", "PRN" or a file name; empty after a reset
extern int16_t PageNumber;

void ChooseOutputDestination();
void OpenReport();
// Closes the ReportFile; a printed report is handed to the printer here.
void CloseReport();
bool ReportIsOpen();
// Flushes and closes the ReportFile without a word or a key: the exit action.
// A printed report stays in its spool file.
void CloseReportAtExit();
#if defined(RISKFIT_TEST_HOOKS)
// CloseReportAtExit, and forgets the file an overwritten destination was
// found as: the stream as at start.
void ResetReportStream();
#endif
bool DestinationIsConsole(); // OutputDestination == "CON"

// Writes to the ReportFile ("\n" ends a line); to the screen for "CON".
// A file gets each page (the text before a form feed) in one write at the
// end of the file, so that other sessions' reports appended to it at the
// same time never come inside a page or a line.
void ReportWrite(std::string_view text);
void ReportWriteLine(std::string_view text = {});

// A file's failure as the report's are shown: on the bottom rows, with a
// beep, until a key is pressed; the cursor stays where it was.
void ShowFileProblem(const std::string& message);

void MorePrompt();
void ShowWait(bool on);
void ShowTitleBox();
void WriteCentred(std::string_view text, int row, uint8_t logicalAttribute);
