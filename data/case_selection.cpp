// Case selection and the reordering of records by a 0/1 mark.
#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/report.h"
#include "data/data_set.h"
#include "data/record_sort.h"
#include "platform/platform.h"

namespace {

constexpr int MessageRow = 25;

// Whether value stands in relation `key` ('1' to '6', the order of the
// prompt) to the threshold; both are single precision, compared exactly.
bool Holds(char key, float value, float threshold)
{
    switch (key) {
    case '1': return value == threshold;
    case '2': return value != threshold;
    case '3': return value >= threshold;
    case '4': return value <= threshold;
    case '5': return value < threshold;
    default: return value > threshold;
    }
}

} // namespace

void PartitionRecords(uint8_t* marks)
{
    ShellSortRecords([marks](int r) { return marks[r]; }, [](uint8_t a, uint8_t b) { return a > b; }, marks);
}

bool CaseSelection()
{
    WriteLine();
    Write("Name of variable for restriction ? ");
    std::string name;
    EditLine(name, "", 8);
    const int v = FindVariable(name, VariableNames, VariableCount);
    if (v == 0) {
        Write("    Variable not in data list!");
        Beep();
        WaitKey();
        return false;
    }
    Write("\n\n");
    Write("Value for discrimination ? ");
    const float threshold = ReadReal(0.0f, 5);
    Write("\n\n");
    Write("1)  =   2)  <>   3)  >=   4)  <=   5)  <   6)  >");
    WriteLine();
    Write("Select relation operand above ? ");
    const char relation = ReadChoice("123456");
    WriteLine();

    ShowWait(true);
    // 1 leaves the record out. Only this call uses them.
    std::vector<uint8_t> marks(static_cast<std::size_t>(RecordCount) + 1, 1);
    int32_t kept = 0;
    for (int r = 1; r <= RecordCount; ++r)
        if (Holds(relation, RecordValue(r, v), threshold)) {
            marks[r] = 0;
            ++kept;
        }
    PartitionRecords(marks.data());
    RecordCount = kept;
    ++RecordsGeneration; // for good, even where no record moved
    RegroupRecords(); // a large last group does not stop the selection
    ShowWait(false);

    ConsoleGotoXY(1, MessageRow);
    Write(std::to_string(RecordCount) + " records active in memory. Press any key to continue.");
    Beep();
    WaitKey();
    return true;
}
