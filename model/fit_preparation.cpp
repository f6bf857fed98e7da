// The complete-case filter and the fit preparation of the main menu and of
// batch mode: the records of the coming fit first, ordered and regrouped.
#include <cstddef>
#include <vector>

#include "console/report.h"
#include "data/data_set.h"
#include "model/model_terms.h"

bool ModelUsesMissingValues()
{
    for (int t = 1; t <= TermTable.TermCount; ++t) {
        const ModelTerm& term = TermTable.Terms[t];
        if (HasMissingValue(term.FirstVariable) || HasMissingValue(term.SecondVariable))
            return true;
    }
    return false;
}

int32_t CompleteCaseFilter()
{
    // One mark a record in analysis; a failed allocation ends in the memory stop.
    std::vector<uint8_t> marks(static_cast<std::size_t>(RecordCount) + 1, 0);
    for (int r = 1; r <= RecordCount; ++r) {
        for (int t = 1; t <= TermTable.TermCount; ++t) {
            const int a = TermTable.Terms[t].FirstVariable;
            const int b = TermTable.Terms[t].SecondVariable;
            if (HasMissingValue(a) && RecordValue(r, a) == MissingValue[a]) {
                marks[r] = 1;
                break;
            }
            if (HasMissingValue(b) && RecordValue(r, b) == MissingValue[b]) {
                marks[r] = 1;
                break;
            }
        }
    }
    PartitionRecords(marks.data());
    SetEventFlags();
    int32_t complete = 0;
    for (int r = 1; r <= RecordCount; ++r)
        complete += marks[r] == 0;
    return complete;
}

int32_t PrepareFit()
{
    ShowWait(true);
    const int32_t savedRecordCount = RecordCount;
    if (ModelUsesMissingValues())
        RecordCount = CompleteCaseFilter();
    RegroupRecords(); // a large last group does not stop a fit
    ShowWait(false);
    return savedRecordCount;
}
