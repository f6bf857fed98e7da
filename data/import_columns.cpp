/*
 * Turns the column options of an import into a ColumnPlan. PlanColumns resolves the key columns
 * and the date columns to file columns, then settles which file columns are written, and last
 * translates both into read indices, the positions in plan.Read. Names go through NamedColumn and
 * MatchColumn, which answer with a file column or a negative number; a failure sets its message
 * and ends the planning at once.
 */
#include "data/import_columns.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/data_set.h"

namespace {

constexpr int MinColumns = 4;

// The column a name stands for: a header as it stands, else a variable
// name; -1 when none, -2 when several headers are that name.
int MatchColumn(const std::string& wanted, const std::vector<std::string>& headers,
                const std::vector<std::string>& names)
{
    int found = -1;
    for (std::size_t c = 0; c < headers.size(); ++c)
        if (headers[c] == wanted) {
            if (found >= 0)
                return -2;
            found = static_cast<int>(c);
        }
    if (found >= 0)
        return found;
    // The header match comes first, so the spelling decides between near equals: with headers Age
    // and AGE, named AGE and AGE2, the wanted AGE takes the second column, while age, which is no
    // header, is raised to AGE and takes the first.
    std::string upper = wanted;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == upper)
            return static_cast<int>(c);
    return -1;
}

// On failure the column stays negative and must not be used as an index. Equal headers can still
// be told apart by their variable names, which is what the first message asks for.
bool NamedColumn(const std::string& option, const std::string& wanted, const std::vector<std::string>& headers,
                 const std::vector<std::string>& names, int& column, std::string& message)
{
    column = MatchColumn(wanted, headers, names);
    if (column >= 0)
        return true;
    if (column == -2) {
        message = option + " " + wanted + ": several columns have that header; give the variable name";
        return false;
    }
    message = option + " " + wanted + " names no column; the variables are";
    for (const std::string& name : names)
        message += " " + name;
    return false;
}

// The columns a --columns or --drop list names, each once.
bool ListedColumns(const char* option, const std::vector<std::string>& list, const std::vector<std::string>& headers,
                   const std::vector<std::string>& names, std::vector<int>& columns, std::string& message)
{
    for (const std::string& wanted : list) {
        int column = -1;
        if (!NamedColumn(option, wanted, headers, names, column, message))
            return false;
        // Compared by column, not by text, so a header and the variable name of the same column
        // count as a repeat.
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            message = std::string(option) + " names " + names[column] + " twice";
            return false;
        }
        columns.push_back(column);
    }
    return true;
}

} // namespace

ImportVerdict PlanColumns(const ImportOptions& options, const std::vector<std::string>& headers,
                          const std::vector<std::string>& names, long headerLine, ColumnPlan& plan,
                          std::string& message)
{
    const int fileColumns = static_cast<int>(headers.size());
    const bool between = !options.TimeStart.empty();
    // -1 marks a column the options do not use. Once found, status is 0 or more, so comparing it
    // below with an unused time, start or end cannot match.
    int time = -1, status = -1, start = -1, end = -1;
    if (between) {
        if (!NamedColumn("--time-between", options.TimeStart, headers, names, start, message) ||
            !NamedColumn("--time-between", options.TimeEnd, headers, names, end, message))
            return ImportRefused;
        if (start == end) {
            message = "--time-between names " + names[start] + " twice";
            return ImportMisused;
        }
    } else if (!NamedColumn("--time", options.Time, headers, names, time, message)) {
        return ImportRefused;
    }
    if (!NamedColumn("--status", options.Status, headers, names, status, message))
        return ImportRefused;
    if (time == status) {
        message = "--time and --status name the same column, " + names[time];
        return ImportRefused;
    }
    if (status == start || status == end) {
        message = "--time-between and --status name the same column, " + names[status];
        return ImportRefused;
    }
    // The columns written, in their order; the key columns always.
    std::vector<int> written;
    if (!options.Columns.empty() && !options.Drop.empty()) {
        message = "--columns and --drop exclude each other";
        return ImportMisused;
    }
    if (!options.Columns.empty()) {
        if (!ListedColumns("--columns", options.Columns, headers, names, written, message))
            return ImportMisused;
        // A key left out of the list goes to its end, time before status: AGE,SEX becomes AGE,
        // SEX, TIME, STATUS. With --time-between, time is -1 and is passed over here.
        for (const int key : {time, status})
            if (key >= 0 && std::find(written.begin(), written.end(), key) == written.end())
                written.push_back(key);
    } else {
        std::vector<int> dropped;
        if (!ListedColumns("--drop", options.Drop, headers, names, dropped, message))
            return ImportMisused;
        for (const int c : dropped)
            if (c == time || c == status) {
                message = "--drop " + names[c] + ": the " + (c == time ? "time" : "status") + " column is always kept";
                return ImportMisused;
            }
        for (int c = 0; c < fileColumns; ++c)
            if (std::find(dropped.begin(), dropped.end(), c) == dropped.end())
                written.push_back(c);
    }
    plan.ReadAt.assign(fileColumns, -1);
    // The columns read keep the file's order, and the two date columns are read even when not
    // written. With six columns, 3, 0, 5 written and dates in 1 and 4, Read is 0, 1, 3, 4, 5,
    // ReadAt is 0, 1, -1, 2, 3, 4, and Written becomes 2, 0, 4. Read and Written are only appended
    // to, so the plan must come in empty.
    for (int c = 0; c < fileColumns; ++c)
        if (std::find(written.begin(), written.end(), c) != written.end() || c == start || c == end) {
            plan.ReadAt[c] = static_cast<int>(plan.Read.size());
            plan.Read.push_back(c);
        }
    for (const int c : written)
        plan.Written.push_back(plan.ReadAt[c]);
    plan.Status = plan.ReadAt[status];
    if (between) {
        plan.Start = plan.ReadAt[start];
        plan.End = plan.ReadAt[end];
        plan.TimeName = NameOf(options.Time);
        if (plan.TimeName.empty()) {
            message = "--time " + options.Time + " makes no variable name";
            return ImportMisused;
        }
        // Only written columns can clash, so a dropped column may leave its name to the new one.
        for (const int c : written)
            if (names[c] == plan.TimeName) {
                message = "--time " + options.Time + ": another column is named " + plan.TimeName;
                return ImportMisused;
            }
        plan.Written.push_back(-1);
    } else {
        plan.Time = plan.ReadAt[time];
    }
    const int count = static_cast<int>(plan.Written.size());
    if (count < MinColumns || count > MaxVariables) {
        const std::string range = "; riskfit takes " + std::to_string(MinColumns) + " to " + std::to_string(MaxVariables);
        // The header row is blamed only when no list was given and no column was added; a computed
        // time makes the count one more than the file's, which selects the other wording.
        message = count == fileColumns && options.Columns.empty() && options.Drop.empty()
                      ? "the header row (line " + std::to_string(headerLine) + ") has " + std::to_string(count) + (count == 1 ? " column" : " columns") + range
                      : std::to_string(count) + " columns would be written" + range;
        return ImportRefused;
    }
    return ImportDone;
}
