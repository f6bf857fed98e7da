// Missing-value codes and the complete-case filter of a fit.
#include "data/data_set.h"
#include "model/model_terms.h"

namespace {
inline bool HasMissingValue(int variable) { return variable != 0 && MissingValue[variable] > 0.0f; }
} // namespace

bool ModelUsesMissingValues()
{
    for (int t = 1; t <= TermTable.TermCount; ++t) {
        const ModelTerm& term = TermTable.Terms[t];
        if (HasMissingValue(term.FirstVariable) || HasMissingValue(term.SecondVariable))
            return true;
    }
    return false;
}

int16_t CompleteCaseFilter()
{
    static uint8_t marks[MaxRecords + 1];
    for (uint8_t& mark : marks)
        mark = 0;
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
    PartitionRecords(marks);
    SetEventFlags();
    int complete = 0;
    for (int r = 1; r <= RecordCount; ++r)
        complete += marks[r] == 0;
    return static_cast<int16_t>(complete);
}
