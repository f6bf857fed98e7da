// The covariance listing (main-menu item 4): the lower triangle of the
// inverse information matrix of the last fit, labelled by the parameters'
// term labels, in blocks of columns that fit the destination: 5 on the
// screen, 10 on the printer or in a file, where it starts a page of its own.
//
// Inputs: InformationMatrix (packed, after a fit its inverse), the
// ParameterLayout's ParameterCount and TermLabel, the OutputDestination.
// It changes no state; after a fit that failed it prints whatever the
// failing cycle left.
#include <string>

#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

constexpr int ScreenBlockWidth = 5;
constexpr int PrintedBlockWidth = 10;
constexpr int ScreenRowsBeforePause = 24;
constexpr int FieldWidth = 12;

// A label that would fill its field is cut to leave the blank that keeps
// it off the column before.
std::string LabelField(int k)
{
    const std::string& label = ParameterLayout.TermLabel[k];
    const std::size_t room = FieldWidth - 1;
    return RightAligned(label.size() <= room ? label : label.substr(0, room), FieldWidth);
}

void WriteBlockHeading(int first, int last, int& lineCounter)
{
    std::string heading = "\n\n" + std::string(FieldWidth, ' ');
    for (int k = first; k <= last; ++k)
        heading += LabelField(k);
    ReportWrite(heading + "\n");
    lineCounter += 4;
}

void PauseScreen()
{
    MorePrompt();
    ConsoleClearScreen();
}

} // namespace

void ListCovariance()
{
    const int p = ParameterLayout.ParameterCount < 0              ? 0
                  : ParameterLayout.ParameterCount > MaxParameters ? MaxParameters
                                                                   : ParameterLayout.ParameterCount;
    const bool console = DestinationIsConsole();
    if (console)
        ConsoleClearScreen();
    const int width = console ? ScreenBlockWidth : PrintedBlockWidth;
    // A page of its own, as every report has: in a file that others append
    // to, the page before may be another session's.
    if (!console)
        NewReportPage();
    ReportWrite("\n\nCOVARIANCE MATRIX \n\n");
    int lineCounter = 4;

    int first = 1;
    int last = width < p ? width : p;
    for (;;) {
        WriteBlockHeading(first, last, lineCounter);
        for (int i = 1; i <= p; ++i) {
            std::string row = "\n" + LabelField(i);
            for (int j = first; j <= i && j <= last; ++j)
                row += FieldText(InformationMatrix[PackedIndex(i, j)], FieldWidth, 5);
            ReportWrite(row);
            ++lineCounter;
            if (console && lineCounter > ScreenRowsBeforePause) {
                PauseScreen();
                lineCounter = 0;
                WriteBlockHeading(first, last, lineCounter);
            }
        }
        if (last >= p)
            break;
        first = last + 1;
        last = last + width < p ? last + width : p;
        if (console)
            PauseScreen();
        lineCounter = 0;
    }
    ReportWrite("\n");
    if (console)
        MorePrompt();
}
