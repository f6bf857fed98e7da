// The columns of an import planned: which the file's columns are read, and
// in which order they are written. Private to the import.
#pragma once

#include <string>
#include <vector>

#include "data/import.h"

// The file's columns that the import reads, and those it writes.
struct ColumnPlan {
    std::vector<int> Read;    // file columns, in the order of the file
    std::vector<int> ReadAt;  // [file column]: its index in Read, or -1
    std::vector<int> Written; // read indices in the order of the output; -1 for the days between two dates
    int Time = -1, Status = -1, Start = -1, End = -1; // read indices
    std::string TimeName;     // of the column of days
};

// The columns of --columns, --drop, --time, --status and --time-between
// found among the headers (or their variable names); a name that is none is
// refused with its message.
ImportVerdict PlanColumns(const ImportOptions& options, const std::vector<std::string>& headers,
                          const std::vector<std::string>& names, long headerLine, ColumnPlan& plan,
                          std::string& message);
