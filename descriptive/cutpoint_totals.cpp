// The cutpoint totals table: for every listed variable, how the records in
// analysis fall into its levels (the categories of a design variable, each
// from its lower cut point; one level "SINGLE" for any other variable) and
// how many of them are events and censored records.
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "descriptive/descriptive.h"
#include "model/model_terms.h"
#include "platform/platform.h"

// Filled by ReadVariableList and then walked by CutpointTotals; entry 0 is unused.
VariableListState VariableList;

namespace {

constexpr int LineBufferSize = 500; // includes the blank appended at the end
constexpr int MaxTokenLength = 20;
constexpr int PrintedPageLines = 60;
constexpr int MaxLevels = CutpointSlots;

// Levels count from 1, so entry 0 of each array is unused.
struct LevelTotalsState {
    int LevelCount;
    float LowerBounds[MaxLevels + 1];
    int32_t Total[MaxLevels + 1], Uncensored[MaxLevels + 1], Censored[MaxLevels + 1];
};
// Holds one variable at a time: Tabulate overwrites it, so WriteBlock must print a variable before
// the next is tabulated.
LevelTotalsState LevelTotals;

int PageLength = 0;
// Lines used so far on the current page or screen; WriteHeading restarts it and WriteBlock
// compares it with PageLength.
int LineCounter = 0;

// The result is always true, so ReadVariableList can show the message and report failure in one
// return statement.
bool RefuseList(const std::string& message)
{
    Write("\n");
    WriteLine(message);
    Beep();
    WaitKey();
    return true;
}

void WriteHeading()
{
    if (DestinationIsConsole()) {
        MorePrompt();
        ShowTitleBox();
        WriteLine();
    } else {
        NewReportPage();
    }
    ReportWrite("\n");
    ReportWrite("       VARIABLE     CUTPOINT     TOTAL    UNCENS     CENSORED    MISSING\n");
    ReportWrite("       --------     --------     -----    ------     --------    -------\n");
    LineCounter = DestinationIsConsole() ? ConsoleWhereY() : 7;
}

// Level k holds the values from its lower bound up to the next one; a value
// below level 1's bound of 0 counts in level 1 too.
int LevelOf(float value)
{
    // Searches from the top level down. With bounds 0, 10 and 20, the value 15 fails 20 and stops
    // at level 2; a value of exactly 10 also belongs to level 2.
    int k = LevelTotals.LevelCount;
    while (k > 1 && LevelTotals.LowerBounds[k] > value)
        --k;
    return k;
}

void Tabulate(int v)
{
    LevelTotalsState& t = LevelTotals;
    t = LevelTotalsState{};
    const int categories = CategoryCount[v];
    if (categories == 0) {
        t.LevelCount = 1;
        t.Total[1] = RecordCount;
        for (int r = 1; r <= RecordCount; ++r)
            ++(EventFlags[r] == 1 ? t.Uncensored[1] : t.Censored[1]);
        return;
    }
    // A nonzero missing value adds one level above the categories: 3 categories give 4 levels,
    // whose bounds are 0 and cutpoints 1 to 3.
    t.LevelCount = MissingValue[v] != 0.0f ? categories + 1 : categories;
    if (t.LevelCount > MaxLevels)
        t.LevelCount = MaxLevels;
    t.LowerBounds[1] = 0.0f;
    // Cutpoint k opens level k + 1. The bounds and LevelCount must be complete before the counting
    // loop, because LevelOf reads both.
    for (int k = 1; k < t.LevelCount; ++k)
        t.LowerBounds[k + 1] = Cutpoints[v][k];
    for (int r = 1; r <= RecordCount; ++r) {
        const int k = LevelOf(RecordValue(r, v));
        ++t.Total[k];
        ++(EventFlags[r] == 1 ? t.Uncensored[k] : t.Censored[k]);
    }
}

// The widths 10, 10 and 13 line up with the TOTAL, UNCENS and CENSORED columns of the heading.
std::string CountFields(int k)
{
    return IntegerText(LevelTotals.Total[k], 10) + IntegerText(LevelTotals.Uncensored[k], 10) +
           IntegerText(LevelTotals.Censored[k], 13);
}

void WriteBlock(int v)
{
    const int n = LevelTotals.LevelCount;
    if (LineCounter + n > PageLength)
        WriteHeading();
    std::string block;
    if (n == 1) {
        block = "\n" + RightAligned(VariableNames[v], 15) + RightAligned("SINGLE", 13) + CountFields(1);
    } else {
        for (int k = 1; k <= n; ++k) {
            const std::string name = (VariableNames[v] + "(" + std::to_string(k) + ")").substr(0, 20);
            block += "\n" + RightAligned(name, 15) + FieldText(LevelTotals.LowerBounds[k], 13, 2) + CountFields(k);
        }
        // Added after the loop, so the asterisk ends the last level's row, under MISSING.
        if (MissingValue[v] != 0.0f)
            block += RightAligned("*", 8);
    }
    ReportWrite(block + "\n");
    // Each level's row begins with a line end and the block closes with one more, hence n + 1.
    LineCounter += n + 1;
}

} // namespace

bool ReadVariableList()
{
    VariableList.Count = 0;
    Write("\n");
    WriteLine("Enter variables names using blanks as separators");
    char line[LineBufferSize];
    int length = ReadTypedLine(line, LineBufferSize);
    // The blank ends the last name and also stops the comparison with "ALL" inside the typed text
    // when fewer than three characters were entered.
    line[length++] = ' ';
    Write("\n");

    if (std::strncmp(line, "ALL", 3) == 0) {
        for (int v = 1; v <= VariableCount; ++v)
            if (CategoryCount[v] != 0)
                VariableList.Variables[++VariableList.Count] = static_cast<int16_t>(v);
        return false;
    }
    int i = 0;
    while (i < length) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        // Characters beyond MaxTokenLength are skipped but still consumed, so the tail of a long
        // name is not taken for another variable.
        std::string token;
        for (; i < length && line[i] != ' '; ++i)
            if (static_cast<int>(token.size()) < MaxTokenLength)
                token += line[i];
        const int v = FindVariable(token, VariableNames, VariableCount);
        if (v == 0)
            return RefuseList("VARIABLE " + token + " NOT IN DATA LIST");
        // Tested before storing, so entry 200 is the last one filled and a 201st name is refused.
        if (VariableList.Count == MaxListedVariables)
            return RefuseList("MORE THAN " + std::to_string(MaxListedVariables) + " VARIABLES IN LIST");
        VariableList.Variables[++VariableList.Count] = static_cast<int16_t>(v);
    }
    return false;
}

// An empty list is not a failure: the heading is then written with no rows beneath it.
void CutpointTotals()
{
    if (ReadVariableList())
        return;
    // Must be set before the first WriteBlock, which decides page breaks by it.
    PageLength = DestinationIsConsole() ? ScreenLines : PrintedPageLines;
    WriteHeading();
    for (int i = 1; i <= VariableList.Count; ++i) {
        const int v = VariableList.Variables[i];
        if (v == TimeVariable || v == CensorVariable)
            continue; // the key variables have no levels to show
        Tabulate(v);
        WriteBlock(v);
    }
    // WriteHeading prompts before each new screen; the last screen has no heading after it and
    // needs its own prompt.
    if (DestinationIsConsole())
        MorePrompt();
}
