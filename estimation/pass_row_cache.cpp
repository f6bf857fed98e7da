// The design rows a blocked pass keeps for the next ones, as far as what
// they were built from still holds: inside a fit only the coefficients
// move, and the fits of a model search share the columns of their first
// terms. Each column is stamped with the generation counts of what it was
// built from: the records and key variables for all of them, and the
// definitions of its term's variables. A pass builds the columns from the
// first term whose stamp differs; when none does, the chunks' cut and event
// sums of the last pass hold as well.
#if !defined(RISKFIT_COPROCESSOR)

#include <algorithm>
#include <cstddef>

#include "data/data_set.h"
#include "estimation/pass_state.h"
#include "platform/platform.h"

ColumnStore KeptColumns;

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

bool RecordsKept(const PassState& s, int records)
{
    return s.KeptRecords == records && s.KeptRecordsGeneration == RecordsGeneration &&
           s.KeptKeysGeneration == KeyVariablesGeneration;
}

int FirstTermToBuild(const PassState& s, const ModelTerm* terms, int termCount, int records)
{
    int first = 1;
    if (RecordsKept(s, records))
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
    s.Base.Valid = false;
}

bool ZeroBaseHolds(const PassState& s, const ModelTerm* terms, int termCount, const PassShape& shape)
{
    const ZeroBase& base = s.Base;
    // The base's rows stand in PassRows; the new columns may not.
    if (!base.Valid || base.Kernels != s.Kernels || base.Parameters != shape.Parameters ||
        base.TermCount != termCount - 1 || shape.FirstTerm < termCount || base.Records != shape.Records ||
        base.RecordsGeneration != RecordsGeneration || base.KeysGeneration != KeyVariablesGeneration ||
        base.Chunks != shape.Chunks)
        return false;
    for (int t = 1; t < termCount; ++t)
        if (!SameStamp(StampOf(terms[t]), base.Terms[t]))
            return false;
    return std::equal(s.ChunkStart, s.ChunkStart + shape.Chunks + 1, base.ChunkStart);
}

void KeepZeroBase(PassState& s, const ModelTerm* terms, int termCount, const PassShape& shape)
{
    ZeroBase& base = s.Base;
    base.Valid = true;
    base.Kernels = s.Kernels;
    base.Parameters = shape.Parameters;
    base.TermCount = termCount - 1;
    base.Columns = ParameterCountOf(terms, termCount - 1);
    for (int t = 1; t < termCount; ++t)
        base.Terms[t] = StampOf(terms[t]);
    base.Records = shape.Records;
    base.RecordsGeneration = RecordsGeneration;
    base.KeysGeneration = KeyVariablesGeneration;
    base.Chunks = shape.Chunks;
    std::copy(s.ChunkStart, s.ChunkStart + shape.Chunks + 1, base.ChunkStart);
    for (int k = 0; k < shape.Chunks; ++k) {
        base.ChunkS0[k] = s.ChunkS0[k];
        base.ChunkGroupLog[k] = s.ChunkGroupLog[k];
        std::copy(s.ChunkS1[k], s.ChunkS1[k] + base.Columns, base.ChunkS1[k]);
        std::copy(s.ChunkEventScore[k], s.ChunkEventScore[k] + base.Columns, base.ChunkEventScore[k]);
    }
    std::copy(s.Information + 1, s.Information + base.Columns * (base.Columns + 1) / 2 + 1, base.Information + 1);
}

namespace {

// The kept column of a continuous term, as long as what it was taken from
// holds; nullptr otherwise.
const float* KeptColumnOf(const ModelTerm& term, int records)
{
    const ColumnStore& store = KeptColumns;
    if (term.TermKind != Continuous || store.Count == 0 || records > store.Records ||
        store.RecordsGeneration != RecordsGeneration || store.KeysGeneration != KeyVariablesGeneration)
        return nullptr;
    const int v = term.FirstVariable;
    for (int k = 0; k < store.Count; ++k) {
        const KeptColumn& column = store.Columns[k];
        if (column.Variable == v)
            return column.Design == DesignGeneration[v] && column.Missing == MissingValueGeneration[v]
                       ? column.Values
                       : nullptr;
    }
    return nullptr;
}

} // namespace

std::size_t ColumnStoreBytes(int columns, int records)
{
    return static_cast<std::size_t>(std::max(columns, 0)) * std::max(records, 0) * sizeof(float);
}

namespace {

// The copy runs on the fits' threads in pieces of records, each writing its
// own pages of every column as it takes them.
constexpr int CopyPieceRecords = 512;

void CopyColumnsPiece(int piece, void*)
{
    const ColumnStore& store = KeptColumns;
    const int first = piece * CopyPieceRecords + 1;
    const int last = std::min(store.Records, first + CopyPieceRecords - 1);
    // Record by record, every column at once: each record's values are read
    // from memory once.
    for (int i = first; i <= last; ++i) {
        const float* record = RecordStore[i];
        for (int k = 0; k < store.Count; ++k)
            store.Columns[k].Values[i - 1] = record[store.Columns[k].Variable - 1];
    }
}

} // namespace

bool KeepColumns(const ModelTerm* terms, int termCount, int records)
{
    ReleaseKeptColumns();
    int variables[MaxTerms];
    int count = 0;
    for (int t = 1; t <= std::min(termCount, MaxTerms); ++t)
        if (terms[t].TermKind == Continuous &&
            std::find(variables, variables + count, terms[t].FirstVariable) == variables + count)
            variables[count++] = terms[t].FirstVariable;
    if (count == 0 || records < 1)
        return true;
    // Pages of the usual size, taken as the copy below writes them: huge
    // pages asked for make the system gather them first, at times 10 ms
    // for the 2.5 MB of 40 columns of 16000 records that take 1 ms so.
    float* block = static_cast<float*>(AllocateBlock(ColumnStoreBytes(count, records)));
    if (block == nullptr)
        return false;
    ColumnStore& store = KeptColumns;
    store.Block = block;
    store.Records = records;
    store.RecordsGeneration = RecordsGeneration;
    store.KeysGeneration = KeyVariablesGeneration;
    store.Count = count;
    for (int k = 0; k < count; ++k) {
        const int v = variables[k];
        store.Columns[k] = KeptColumn{v, DesignGeneration[v], MissingValueGeneration[v],
                                      block + static_cast<std::size_t>(k) * records};
    }
    const int pieces = (records + CopyPieceRecords - 1) / CopyPieceRecords;
    RunOnWorkers(pieces, std::min(pieces, ProgramPassState.Threads), CopyColumnsPiece, nullptr, nullptr);
    return true;
}

void ReleaseKeptColumns()
{
    ReleaseBlock(KeptColumns.Block);
    KeptColumns = ColumnStore{};
}

void BuildPassColumns(const PassState& s, int first, int last, float* rows, int rowFloats, int firstTerm)
{
    const int count = std::min(last - first + 1, DesignRows);
    if (count <= 0)
        return;
    int t = std::max(firstTerm, 1);
    int column = ParameterCountOf(s.Terms, t - 1);
    for (; t <= s.TermCount && column < std::min(rowFloats, MaxParameters); ++t, ++column) {
        const float* values = KeptColumnOf(s.Terms[t], last);
        if (values == nullptr)
            break;
        values += first - 1;
        for (int r = 0; r < count; ++r)
            rows[r * rowFloats + column] = values[r];
    }
    if (t <= s.TermCount)
        BuildTermColumnsInto(s.Terms, s.TermCount, first, last, rows, rowFloats, t);
}

#endif
