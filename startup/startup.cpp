// State reset, the record store and the memory-failure stop.
#include "startup/startup.h"

#include <cstdint>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "ui/console.h"
#include "ui/program_parameters.h"
#include "ui/report.h"

namespace {

constexpr int64_t MemoryReserve = 30000;

// The values of all records in one block, RecordCapacity x VariableCount
// floats; RecordStore holds references into it (reordering moves only them).
float* RecordValues = nullptr;

} // namespace

void ResetState(bool full)
{
    VariableCount = 0;
    TermTable = TermTableState{};
    ParameterLayout.ParameterCount = 0;
    TimeVariable = 0;
    CensorVariable = 0;
    OutputDestination.clear();
    Title.clear();
    DictionaryFileName.clear();
    ++RecordsGeneration;
    ++KeyVariablesGeneration;
    for (int v = 0; v <= MaxVariables; ++v) {
        ++MissingValueGeneration[v];
        ++DesignGeneration[v];
        MissingValue[v] = 0.0f;
        CategoryCount[v] = 0;
        ContrastKind[v] = 0;
        for (float& cut : Cutpoints[v])
            cut = 0.0f;
    }
    if (!full)
        return;
    SetDefaultProgramParameters();
    FillCodingMatrices();
    PageNumber = 0;
}

bool ParseRecordLimit(const char* text, int32_t& limit)
{
    int64_t value = 0;
    int digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + (text[digits] - '0');
        if (value > INT32_MAX)
            return false;
    }
    if (digits == 0 || text[digits] != '\0' || value < 1)
        return false;
    limit = static_cast<int32_t>(value);
    return true;
}

void AllocateRecordStore()
{
    if (RecordStore != nullptr)
        FreeRecordStore();
    const int64_t recordSize = 4 * static_cast<int64_t>(VariableCount);
    const int64_t slotSize = recordSize + 16;
    const int64_t available = FreeMemoryBytes() - MemoryReserve;
    if (available <= 0 || VariableCount < 1)
        MemoryFailureReport();
    int64_t capacity = available / slotSize + (available % slotSize != 0 ? 1 : 0);
    if (capacity > RecordCap())
        capacity = RecordCap();
    if (capacity < 1)
        MemoryFailureReport();
    RecordCapacity = static_cast<int32_t>(capacity);

    // Entry 0 of every table is unused: records and groups count from 1.
    RecordStore = static_cast<float**>(AllocateBlock((capacity + 1) * sizeof(float*)));
    if (RecordStore == nullptr)
        MemoryFailureReport();
    RecordValues = static_cast<float*>(AllocateBlock(static_cast<std::size_t>(capacity * recordSize)));
    if (RecordValues == nullptr)
        MemoryFailureReport();
    // A store sized by memory under --max-records can hold far more slots
    // than a file fills: the reader sets each slot's reference as it fills
    // it, from slot 1's (the block's start), so that slots never filled
    // cost no memory.
    if (LargeDataSets())
        RecordStore[1] = RecordValues;
    else
        for (int64_t r = 1; r <= capacity; ++r)
            RecordStore[r] = RecordValues + (r - 1) * static_cast<int64_t>(VariableCount);
    EventGroups.Events = static_cast<int32_t*>(AllocateBlock((capacity + 1) * sizeof(int32_t)));
    if (EventGroups.Events == nullptr)
        MemoryFailureReport();
    EventGroups.Records = static_cast<int32_t*>(AllocateBlock((capacity + 1) * sizeof(int32_t)));
    if (EventGroups.Records == nullptr)
        MemoryFailureReport();
    EventFlags = static_cast<uint8_t*>(AllocateBlock(capacity + 1));
    if (EventFlags == nullptr)
        MemoryFailureReport();
    RecordCount = 0;
    GroupCount = 0;
    ++RecordsGeneration;
}

void FreeRecordStore()
{
    if (RecordValues != nullptr)
        ReleaseBlock(RecordValues);
    if (RecordStore != nullptr)
        ReleaseBlock(RecordStore);
    if (EventGroups.Events != nullptr)
        ReleaseBlock(EventGroups.Events);
    if (EventGroups.Records != nullptr)
        ReleaseBlock(EventGroups.Records);
    if (EventFlags != nullptr)
        ReleaseBlock(EventFlags);
    RecordValues = nullptr;
    RecordStore = nullptr;
    EventGroups.Events = nullptr;
    EventGroups.Records = nullptr;
    EventFlags = nullptr;
    RecordCapacity = 0;
    RecordCount = 0;
    GroupCount = 0;
    ++RecordsGeneration;
}

void MemoryFailureReport()
{
    // What the store holds is what the message and the way out need.
    FreeRecordStore();
    WriteLine();
    for (const char* line : MemoryFailureLines)
        WriteLine(line);
    WriteLine();
    WriteLine();
    EndProgram(0);
}
