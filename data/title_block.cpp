// The page headers of the reports, and the title page that heads printed
// and filed output: what was analysed, with which key variables, and when
// and from which files.
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"

namespace {

// A number outside 1..MaxVariables gives an empty name instead of an index past the table. The
// empty string is static because the function returns a reference, which must outlive the call.
const std::string& NameOf(int variable)
{
    static const std::string none;
    return (variable >= 1 && variable <= MaxVariables) ? VariableNames[variable] : none;
}

} // namespace

// Called from NewReportPage ahead of page 1 when the output does not go to the console. It opens
// with its own form feed, and NewReportPage sends another afterwards, so the title stands on a
// page by itself.
void ReportTitleBlock()
{
    ReportWrite("\x0c\x0f\n");
    ReportWriteLine("RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS - Release 1.0");
    ReportWriteLine("PROPORTIONAL HAZARDS COX-MODEL");
    ReportWriteLine("Partial likelihood estimation for censored survival times");
    ReportWriteLine("Newton-Raphson fitting, Breslow approximation for ties");
    ReportWriteLine("Batch and forward stepwise model building");
    ReportWrite("\n\n");

    ReportWriteLine("TITLE : " + Title);
    ReportWriteLine();

    ReportWriteLine("VARIABLES PRESENT IN FILE");
    ReportWriteLine("-------------------------");
    ReportWriteLine();
    // Stops at the bound NameOf checks, so no numbered entry is printed with an empty name merely
    // for lying past the name table.
    const int count = VariableCount < MaxVariables ? VariableCount : MaxVariables;
    for (int v = 1; v <= count; ++v) {
        const std::string& name = NameOf(v);
        std::string entry = IntegerText(v, 4) + " " + name;
        // Pads short names to 10 characters to keep the columns even: "AGE" gets 7 blanks. A
        // longer name is printed whole and shifts the rest of its line.
        if (name.size() < 10)
            entry.append(10 - name.size(), ' ');
        ReportWrite(entry);
        if (v % 5 == 4)
            ReportWrite("\n");
    }
    ReportWrite("\n\n\n");

    ReportWriteLine("VARIABLES TO BE USED");
    ReportWriteLine("--------------------");
    ReportWriteLine();
    ReportWriteLine("Time ........................" + RightAligned(NameOf(TimeVariable), 10));
    ReportWriteLine("Outcome ....................." + RightAligned(NameOf(CensorVariable), 10));
    ReportWriteLine("Value for response .........." + RealText(ResponseValue, 10, 2));
    ReportWrite("\n\n");

    ReportWriteLine("RUNTIME CHARACTERISTICS");
    ReportWriteLine("-----------------------");
    ReportWriteLine();
    ReportWriteLine("Program ............ " + ProgramBanner);
    ReportWriteLine("Dataset ............ " + DataFileName);
    ReportWriteLine("Dictionary ......... " + DictionaryFileName);
    ReportWriteLine("Date    ............ " + DateText());
    ReportWriteLine("Time    ............ " + TimeText());
    ReportWrite("\n\n");
}

// PageNumber must be 0 before a report's first page, since the title block is written only when
// the count reaches 1.
void NewReportPage()
{
    // The count stays at INT16_MAX once it gets there, so it cannot overflow.
    if (PageNumber < INT16_MAX)
        ++PageNumber;
    const bool onScreen = DestinationIsConsole();
    if (PageNumber == 1 && !onScreen)
        ReportTitleBlock();
    if (!onScreen)
        ReportWrite("\x0c\x0f\n");
    ReportWrite("RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -   " + DateText() + "   " + TimeText() +
                "   Page " + IntegerText(PageNumber, 3));
    ReportWrite("\n\n");
}
