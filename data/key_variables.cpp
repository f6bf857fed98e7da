// The questions for a variable, the key variables among them, and the check
// of the survival times.
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "data/data_set.h"
#include "platform/platform.h"

// Calls startLine before every prompt, so a repeated question begins its line as the first did. An
// empty answer returns 0, the same value FindVariable gives for an unknown name, so 0 is never a
// variable.
int AskVariableOrNone(const char* prompt, void (*startLine)())
{
    for (;;) {
        startLine();
        Write(prompt);
        std::string name;
        EditLine(name, "", 8);
        if (name.empty())
            return 0;
        const int variable = FindVariable(name, VariableNames, VariableCount);
        if (variable != 0)
            return variable;
        Write("    Variable not found.");
        Beep();
    }
}

// Has no way out without a known name: an empty answer is looked up like any other.
void AskTimeVariable()
{
    for (;;) {
        WriteLine();
        Write("Name for survival time variable? ");
        std::string name;
        EditLine(name, "", 8);
        const int v = FindVariable(name, VariableNames, VariableCount);
        if (v != 0) {
            TimeVariable = static_cast<int16_t>(v);
            // RegroupRecords and SortResultsHold compare this count, so a changed key makes them
            // drop the earlier order.
            ++KeyVariablesGeneration;
            return;
        }
        Write("   Variable not in data list!");
        Beep();
    }
}

void AskCensorVariable()
{
    for (;;) {
        WriteLine();
        Write("Name for censoring indicator variable? ");
        std::string name;
        EditLine(name, "", 8);
        const int v = FindVariable(name, VariableNames, VariableCount);
        // The time variable is refused too, with the same message as an unknown name, so
        // TimeVariable has to be set first.
        if (v != 0 && v != TimeVariable) {
            CensorVariable = static_cast<int16_t>(v);
            break;
        }
        Write("   Variable not in data list!");
        Beep();
    }
    ResponseValue = 0.0f;
    WriteLine();
    Write("Value for Response? ");
    ResponseValue = ReadReal(0.0f, 4);
    // Counted after ResponseValue is read: SortResultsHold compares this count, not the value
    // itself, before old event flags are reused.
    ++KeyVariablesGeneration; // with the censoring variable
    WriteLine();
    WriteLine();
    Write("Title? ");
    EditLine(Title, "", 60);
}

// Stops at the first negative time in record order; a time of zero passes.
void CheckNegativeTimes()
{
    for (int r = 1; r <= RecordCount; ++r) {
        if (RecordValue(r, TimeVariable) < 0.0f) {
            WriteLine();
            WriteLine("Error in Record number " + std::to_string(r) + ".   Time survival is negative");
            Beep();
            if (ReportIsOpen())
                CloseReport();
            EndProgram(0);
        }
    }
}
