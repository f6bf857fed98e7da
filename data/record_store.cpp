// The record store: the RecordStore, the event groups and the event flags,
// sized to take what memory allows.
#include <cstdint>

#include "console/memory_stop.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

constexpr int64_t MemoryReserve = 30000;

// The values of all records in one block, RecordCapacity x VariableCount
// floats; RecordStore holds references into it (reordering moves only them).
float* RecordValues = nullptr;

} // namespace

void AllocateRecordStore()
{
    if (RecordStore != nullptr)
        FreeRecordStore();
    // What the store holds is what the memory message and the way out need.
    SetMemoryStopRelease(FreeRecordStore);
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
