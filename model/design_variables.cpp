// The dialogue of "6 - Define dummy variables": a variable's range cut into
// at most 9 categories by typed cut points, the distinct levels listed to
// help choose them, and the coding scheme of its dummies.
#include <string>

#include "console/console.h"
#include "console/memory_stop.h"
#include "console/text.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

constexpr int ListedLevels = 10;

// Ascending, by insertion with diminishing increments ..., 40, 13, 4, 1.
void SortAscending(float* values, int n)
{
    int h = 1;
    do
        h = 3 * h + 1;
    while (h <= n);
    do {
        h /= 3;
        for (int i = h; i < n; ++i) {
            const float aside = values[i];
            int j = i;
            while (j >= h && values[j - h] > aside) {
                values[j] = values[j - h];
                j -= h;
            }
            values[j] = aside;
        }
    } while (h != 1);
}

void ShowDistinctLevels(int variable)
{
    WriteLine();
    // One entry per record slot, so that it fits whatever the selection left.
    const int slots = RecordCapacity > 0 ? RecordCapacity : 1;
    auto* values = static_cast<float*>(AllocateBlock(static_cast<std::size_t>(slots) * sizeof(float)));
    if (values == nullptr)
        MemoryFailureReport();
    const int n = RecordCount;
    for (int r = 1; r <= n; ++r)
        values[r - 1] = RecordValue(r, variable);
    SortAscending(values, n);

    float levels[ListedLevels];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && values[i] == values[i - 1])
            continue;
        if (count < ListedLevels)
            levels[count] = values[i];
        ++count;
    }

    WriteLine();
    if (count > ListedLevels) {
        Beep();
        WriteLine("WARNING : This variable has " + std::to_string(count) + " levels.");
    } else {
        WriteLine("This variable has " + std::to_string(count) + " distinct levels:");
        std::string line;
        for (int i = 0; i < count; ++i)
            line += FieldText(levels[i], 10, 4);
        WriteLine(line);
    }
    ReleaseBlock(values);
}

uint8_t AskCodingScheme()
{
    WriteLine();
    Write("Select coding scheme (1=baseline, 2=preceding)? ");
    return ReadChoice("12") == '1' ? Baseline : Preceding;
}

// The first category 1..categories that no record falls in, 0 when every
// one has a record. Cut points are taken in slot order, as CategoryOf does.
int FirstEmptyCategory(int variable, int categories)
{
    bool observed[MaxCategories + 1] = {};
    for (int r = 1; r <= RecordCount; ++r)
        observed[CategoryOf(RecordValue(r, variable), variable)] = true;
    for (int c = 1; c <= categories; ++c)
        if (!observed[c])
            return c;
    return 0;
}

// What the message names an empty category by: its upper cut point, and for
// the top category, which has none, its lower one. The slot above the last
// cut point is never filled by this dialogue, so it would show a zero or a
// value left from an older definition that the user cannot place.
float CategoryIdentifier(int variable, int category, int categories)
{
    return Cutpoints[variable][category < categories ? category : categories - 1];
}

int AskVariableToFactor()
{
    return AskVariableOrNone("Variable to be factored?  (c/r to quit) ", [] { WriteLine(); });
}

int AskCategoryCount()
{
    for (;;) {
        WriteLine();
        Write("Number of categories? ");
        const int answer = ReadInteger(0, 0, 0);
        if (answer >= 0 && answer <= MaxCategories)
            return answer;
    }
}

} // namespace

void DefineDesignVariables()
{
    for (;;) {
        WriteLine();
        const int v = AskVariableToFactor();
        if (v == 0)
            return;
        // Whatever follows changes the definition.
        ++DesignGeneration[v];
        if (MissingValue[v] != 0.0f) {
            MissingValue[v] = 0.0f;
            ++MissingValueGeneration[v];
            WriteLine();
            WriteLine("WARNING: Missing value has been disallowed.");
        }
        ShowDistinctLevels(v);

        const int categories = AskCategoryCount();
        if (categories <= 1) {
            CategoryCount[v] = 0;
            continue;
        }
        for (int k = 1; k < categories; ++k) {
            WriteLine();
            Write("Enter cutpoints " + std::to_string(k) + "?  ");
            Cutpoints[v][k] = ReadReal(0.0f, 5);
        }
        WriteLine();
        CategoryCount[v] = static_cast<uint8_t>(categories);

        const int empty = FirstEmptyCategory(v, categories);
        if (empty != 0) {
            Write("\n\n");
            Write("No observation at level " + RealText(CategoryIdentifier(v, empty, categories), 12, 5) +
                  ". Design variables disallowed.");
            WriteLine();
            CategoryCount[v] = 0;
            Beep();
            continue;
        }
        ContrastKind[v] = AskCodingScheme();
    }
}
