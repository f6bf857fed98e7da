// The dictionary listing (main-menu item 9): every variable with its role or
// type, and for a design variable its coding, missing value and cut points.
// It writes to the ReportFile the menu has opened, in pages of the screen's
// height on the console and of 60 lines on the printer or in a file.
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

constexpr int PrintedPageLines = 60;

int LineCounter = 0;

void WriteListingHeader()
{
    LineCounter = 0;
    if (DestinationIsConsole()) {
        MorePrompt();
        ConsoleClearScreen();
    } else {
        NewReportPage();
        LineCounter = 4;
    }
    ReportWrite(IntegerText(RecordCount) + " records in file.\n\n");
    ReportWrite("VARIABLES AVAILABLE FOR ANALYSIS:\n");
    ReportWrite(" No  Variable   Type  Contrast Miss'g  Cutpoints\n");
    ReportWrite("---- --------  ------ -------- ------  ---------\n");
    LineCounter += 5;
}

// The role words come first: the key variables show no design details,
// even when they are grouped.
std::string VariableLine(int v)
{
    std::string line = IntegerText(v, 4) + RightAligned(VariableNames[v], 9);
    if (v == TimeVariable)
        return line + RightAligned("time", 8);
    if (v == CensorVariable)
        return line + RightAligned("outcome", 8);
    if (CategoryCount[v] == 0)
        return line + RightAligned("single", 8);
    line += RightAligned("factor", 8);
    line += RightAligned(ContrastKind[v] == Baseline ? "baslin" : "preced", 9);
    line += MissingValue[v] != 0.0f ? RealText(MissingValue[v], 7, 2) : std::string(7, ' ');
    const int cuts = CategoryCount[v] - 1 < CutpointSlots ? CategoryCount[v] - 1 : CutpointSlots;
    for (int k = 1; k <= cuts; ++k) {
        if (k > 1)
            line += ",";
        line += RealText(Cutpoints[v][k], 5, 1);
    }
    return line;
}

} // namespace

void ListDictionary()
{
    const int pageLimit = DestinationIsConsole() ? ScreenLines : PrintedPageLines;
    WriteListingHeader();
    for (int v = 1; v <= VariableCount; ++v) {
        ReportWrite(VariableLine(v) + "\n");
        if (++LineCounter > pageLimit)
            WriteListingHeader();
    }
    if (DestinationIsConsole())
        MorePrompt();
}
