// A RecordStore built directly from rows of values (no start-up, no data
// file), for the tests and the benchmark: the store, the event flags and
// the event-time groups point into this object while it lives.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "data/data_set.h"

struct RecordFixture {
    std::vector<std::vector<float>> Values; // [r][v - 1], r from 1
    std::vector<float*> References;
    std::vector<uint8_t> Flags;
    std::vector<int32_t> Events, Records;

    // Each row is one record; variable 1 is an identifier by convention.
    explicit RecordFixture(const std::vector<std::vector<float>>& rows, int capacity = 0)
    {
        const int n = static_cast<int>(rows.size());
        if (capacity < n)
            capacity = n;
        VariableCount = rows.empty() ? 4 : static_cast<int16_t>(rows[0].size());
        Values.assign(capacity + 1, std::vector<float>(VariableCount, 0.0f));
        // The rows lie in memory in the order of their slots, as the store's
        // one block holds a file's records: the order within ties follows it.
        std::sort(Values.begin() + 1, Values.end(), [](const std::vector<float>& a, const std::vector<float>& b) {
            return std::less<const float*>()(a.data(), b.data());
        });
        for (int r = 1; r <= n; ++r)
            Values[r].assign(rows[r - 1].begin(), rows[r - 1].end()); // in place: the row keeps its slot
        References.assign(capacity + 1, nullptr);
        for (int r = 1; r <= capacity; ++r)
            References[r] = Values[r].data();
        Flags.assign(capacity + 1, 0);
        Events.assign(capacity + 1, -1);
        Records.assign(capacity + 1, -1);
        RecordStore = References.data();
        EventFlags = Flags.data();
        EventGroups.Events = Events.data();
        EventGroups.Records = Records.data();
        RecordCapacity = capacity;
        RecordCount = n;
        GroupCount = 0;
        ++RecordsGeneration;
    }
    ~RecordFixture()
    {
        RecordStore = nullptr;
        EventFlags = nullptr;
        EventGroups.Events = EventGroups.Records = nullptr;
        RecordCapacity = 0;
        RecordCount = 0;
        GroupCount = 0;
        ++RecordsGeneration;
    }
    // Values written into the store after it was built, as a new data file
    // would bring them.
    static void ValuesChanged() { ++RecordsGeneration; }
    // Sorts, flags, sorts ties and groups as the set-up does.
    bool OrderAndGroup() { return RegroupRecords(); }
};

// --max-records N for the life of this object, so that a test that stops
// early leaves no option behind.
struct MaxRecordsInForce {
    explicit MaxRecordsInForce(int32_t n) { MaxRecordsOption = n; }
    ~MaxRecordsInForce() { MaxRecordsOption = 0; }
    MaxRecordsInForce(const MaxRecordsInForce&) = delete;
    MaxRecordsInForce& operator=(const MaxRecordsInForce&) = delete;
};
