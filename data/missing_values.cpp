// Missing-value codes.
#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"

namespace {

// The code proposed for a variable: its largest value over the records in
// analysis, or 0.0 when none is positive (a code is never negative).
float LargestValue(int variable)
{
    float largest = 0.0f;
    for (int r = 1; r <= RecordCount; ++r)
        if (RecordValue(r, variable) > largest)
            largest = RecordValue(r, variable);
    return largest;
}

// The code takes no category of its own: the category count of a design
// variable is one lower while the code is defined.
void RemoveMissingValue(int variable)
{
    MissingValue[variable] = 0.0f;
    if (CategoryCount[variable] > 0)
        ++CategoryCount[variable];
    ++MissingValueGeneration[variable];
    ++DesignGeneration[variable];
}

// A code on the survival time or the event indicator would take records out
// of every fit by their key values; one the variable held from before it
// became a key variable goes now.
void RefuseKeyVariable(int variable)
{
    WriteLine();
    Write("No missing value can be defined for a key variable.");
    if (MissingValue[variable] != 0.0f) {
        RemoveMissingValue(variable);
        WriteLine();
        Write("Missing value of " + VariableNames[variable] + " removed.");
    }
    Beep();
    WaitKey();
}

} // namespace

void DefineMissingValue()
{
    Write("\n\n");
    Write("Enter variable name? ");
    std::string name;
    EditLine(name, "", 8);
    const int v = FindVariable(name, VariableNames, VariableCount);
    if (v == 0) {
        Write("   NOT IN DATA LIST");
        Beep();
        WaitKey();
        return;
    }
    if (v == TimeVariable || v == CensorVariable) {
        RefuseKeyVariable(v);
        return;
    }
    const float proposal = LargestValue(v);
    WriteLine();
    Write("Define missing value as " + RealText(proposal, 10, 3) + "? (Y/N) ");
    if (ReadChoice("YN") == 'Y') {
        if (MissingValue[v] == 0.0f && proposal > 0.0f) {
            MissingValue[v] = proposal;
            if (CategoryCount[v] > 0)
                --CategoryCount[v];
            ++MissingValueGeneration[v];
            ++DesignGeneration[v];
        }
    } else if (MissingValue[v] != 0.0f) {
        RemoveMissingValue(v);
    }
}

bool TakesAsMissingCode(float largest)
{
    if (!(largest < 1e8f))
        return false;
    // 9, 99, 999, ... 9999999, the codes data files use for an observation
    // not made; the value is truncated toward zero.
    const long whole = static_cast<long>(largest);
    for (long code = 9; code <= 9999999; code = code * 10 + 9)
        if (whole == code)
            return true;
    return false;
}

void DefineAllMissingValues()
{
    ShowWait(true);
    for (int v = 1; v <= VariableCount; ++v) {
        if (v == TimeVariable || v == CensorVariable || MissingValue[v] != 0.0f)
            continue;
        const float largest = LargestValue(v);
        if (TakesAsMissingCode(largest)) {
            MissingValue[v] = largest;
            if (CategoryCount[v] > 0)
                --CategoryCount[v];
            ++MissingValueGeneration[v];
            ++DesignGeneration[v];
        }
    }
    ShowWait(false);
}
