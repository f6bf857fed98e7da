// The design rows a blocked pass keeps for the next ones, as far as what
// they were built from still holds: inside a fit only the coefficients
// move, and the fits of a model search share the columns of their first
// terms. Each column is stamped with the generation counts of what it was
// built from: the records and key variables for all of them, and the
// definitions of its term's variables. A pass builds the columns from the
// first term whose stamp differs; when none does, the chunks' cut and event
// sums of the last pass hold as well.
#if !defined(RISKFIT_COPROCESSOR)

#include "data/data_set.h"
#include "estimation/pass_state.h"

namespace {

TermStamp StampOf(const ModelTerm& term)
{
    return TermStamp{term, DesignGeneration[term.FirstVariable], MissingValueGeneration[term.FirstVariable],
                     DesignGeneration[term.SecondVariable], MissingValueGeneration[term.SecondVariable]};
}

bool SameStamp(const TermStamp& a, const TermStamp& b)
{
    return a.Term.FirstVariable == b.Term.FirstVariable && a.Term.SecondVariable == b.Term.SecondVariable &&
           a.Term.TermKind == b.Term.TermKind && a.FirstDesign == b.FirstDesign &&
           a.FirstMissing == b.FirstMissing && a.SecondDesign == b.SecondDesign &&
           a.SecondMissing == b.SecondMissing;
}

} // namespace

int FirstTermToBuild(const PassState& s, const ModelTerm* terms, int termCount, int records)
{
    int first = 1;
    if (s.KeptRecords == records && s.KeptRecordsGeneration == RecordsGeneration &&
        s.KeptKeysGeneration == KeyVariablesGeneration)
        while (first <= termCount && first <= s.RowTermCount && SameStamp(StampOf(terms[first]), s.RowTerms[first]))
            ++first;
    return first;
}

void KeepRows(PassState& s, const ModelTerm* terms, int termCount, int records, int p, int chunks)
{
    s.KeptRecords = records;
    s.KeptRecordsGeneration = RecordsGeneration;
    s.KeptKeysGeneration = KeyVariablesGeneration;
    s.KeptParameters = p;
    s.KeptChunks = chunks;
    s.RowTermCount = termCount;
    for (int t = 1; t <= termCount; ++t)
        s.RowTerms[t] = StampOf(terms[t]);
}

void ForgetRows(PassState& s)
{
    s.RowTermCount = 0;
    s.KeptRecords = 0;
}

#endif
