// The description of the variables: their number and names, typed at the
// title screen or read as text.
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

// Checks a list of variable names, one to a line, and stores it as the program's variables only
// when the whole list passes. The title-screen dialogue asks for the data file first, then, unless
// a dictionary loads, for the names, which it joins into the same kind of list so that typed names
// meet the same checks. A refused list starts the dialogue again from the title.
constexpr int MaxNameLength = 8;

// A line of the list: at most 8 characters, each one the line editor takes.
const char* NameFault(const std::string& name)
{
    if (static_cast<int>(name.size()) > MaxNameLength)
        return " LONGER THAN 8 CHARACTERS";
    // Where char is signed, bytes above 127 are negative and fail the first test; where it is
    // unsigned, they fail the second.
    for (const char c : name)
        if (c < 32 || c > 126)
            return " NOT PRINTABLE";
    return nullptr;
}

} // namespace

VariableListStatus ReadVariableList(std::string_view text)
{
    // Slot 0 stays unused, so that a name's index is its variable number.
    static std::string names[MaxVariables + 1];
    int count = 0;
    VariableListStatus status;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Without a final line end, end + 1 would pass the end of the text, hence the min. "A\nB"
        // gives A, then B, then nothing.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // One line too many leaves count at MaxVariables + 1, which the range check below refuses,
        // and nothing is written past the array.
        if (++count > MaxVariables)
            break;
        std::string& name = names[count];
        name.assign(line);
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (const char* fault = NameFault(name)) {
            status.Message = "\nNAME OF VARIABLE " + std::to_string(count) + fault + "\n";
            return status;
        }
    }
    if (count < 4 || count > MaxVariables) {
        status.Message = "\nNUMBER OF VARIABLES NOT 4 TO " + std::to_string(MaxVariables) + "\n";
        return status;
    }
    // The names are in capitals by now, so "Age" and "AGE" clash, as do two blank lines.
    for (int i = 1; i <= count; ++i)
        for (int j = i + 1; j <= count; ++j)
            if (names[i] == names[j]) {
                status.Message = "\nDUPLICATE VARIABLES: " + names[i] + "\n";
                return status;
            }
    // The shared count and names change only from here on, so a refused list leaves them as they
    // were.
    VariableCount = static_cast<int16_t>(count);
    for (int v = 1; v <= count; ++v)
        VariableNames[v] = names[v];
    status.Accepted = true;
    return status;
}

void DataDescriptionDialogue()
{
    for (;;) {
        for (std::string& name : VariableNames)
            name.clear();
        ShowTitleBox();
        WriteLine();
        WriteLine("MULTIVARIATE SURVIVAL DATA ANALYSIS");
        WriteLine();
        WriteLine("Proportional hazards (Cox) regression for censored survival data");
        WriteLine("Partial likelihood by Newton-Raphson, ties by Breslow's approximation");
        WriteLine("Version 1.0");
        WriteLine();
        WriteLine("Available memory is " + std::to_string(FreeMemoryBytes()) + " bytes.");

        for (;;) {
            WriteLine();
            Write("Enter name of file? ");
            DataFileName.clear();
            EditLine(DataFileName, "", 45);
            if (FileExists(DataFileName))
                break;
            Write("   File not found.");
            Beep();
            // An empty answer ends the program, but only once FileExists has turned it down.
            if (DataFileName.empty())
                EndProgram(0);
        }

        if (LoadDictionary())
            return;

        for (;;) {
            int16_t count = 0;
            do {
                WriteLine();
                Write("How many variables in file? ");
                count = ReadInteger(0, 0, 0);
            } while (count < 4 || count > MaxVariables);
            VariableCount = count;
            for (int v = 1; v <= VariableCount; ++v) {
                WriteLine();
                Write("Name for variable " + IntegerText(v, 4) + "? ");
                EditLine(VariableNames[v], "", MaxNameLength);
            }
            WriteLine();
            Write("Data Ok? (Y/N) ");
            if (ReadChoice("YN") == 'Y')
                break;
        }

        // Each name gets its own line end, the last too, so that a blank last name still counts as
        // a line.
        std::string list;
        for (int v = 1; v <= VariableCount; ++v)
            list += VariableNames[v] + "\n";
        const VariableListStatus status = ReadVariableList(list);
        if (status.Accepted)
            return;
        Write(status.Message);
    }
}
