// The design-row builder: the value of every parameter for a run of records,
// recomputed on demand from the raw values. Runs in the estimation's inner
// loop, so it allocates nothing and keeps the per-record work minimal.
#include <algorithm>
#include <cstring>

#include "model/model_terms.h"
#include "model/term_parameters.h"

void FillCodingMatrices()
{
    for (int i = 0; i <= CutpointSlots; ++i)
        for (int j = 0; j <= MaxCategories; ++j) {
            const bool inRange = i >= 1 && j >= 1;
            CodingMatrix[0][i][j] = 0;
            CodingMatrix[Baseline][i][j] = inRange && i == j + 1 ? 1 : 0;
            CodingMatrix[Preceding][i][j] = inRange && i > j ? 1 : 0;
        }
}

int CategoryOf(float value, int variable)
{
    int n = CategoryCount[variable];
    // A table never has more categories than its coding matrix has rows.
    if (n > CutpointSlots)
        n = CutpointSlots;
    if (n <= 1)
        return 1;
    const float* cut = Cutpoints[variable];
    for (int k = 1; k < n; ++k)
        if (value <= cut[k])
            return k;
    return n;
}

namespace {

// The table of dummy codes a design variable uses.
inline const int16_t (*CodesOf(int variable))[MaxCategories + 1]
{
    return CodingMatrix[ContrastKind[variable] == Baseline ? Baseline : Preceding];
}

inline float Product(float a, float b)
{
    return static_cast<float>(static_cast<long double>(a) * static_cast<long double>(b));
}

} // namespace

void BuildDesignRows(int first, int last)
{
    std::memset(DesignRowBuffer, 0, sizeof DesignRowBuffer);
    BuildDesignRowsInto(first, last, DesignRowBuffer);
}

void BuildDesignRowsInto(int first, int last, float (*rows)[MaxParameters])
{
    BuildDesignColumnsInto(first, last, rows, 1);
}

void BuildDesignColumnsInto(int first, int last, float (*rows)[MaxParameters], int firstTerm)
{
    BuildTermColumnsInto(TermTable.Terms, TermTable.TermCount, first, last, rows, firstTerm);
}

void BuildTermColumnsInto(const ModelTerm* terms, int termCount, int first, int last, float (*rows)[MaxParameters],
                          int firstTerm)
{
    BuildTermColumnsInto(terms, termCount, first, last, rows[0], MaxParameters, firstTerm);
}

void BuildTermColumnsInto(const ModelTerm* terms, int termCount, int first, int last, float* rows, int rowFloats,
                          int firstTerm)
{
    const int columns = std::min(rowFloats, MaxParameters);
    int count = last - first + 1;
    if (count <= 0)
        return;
    if (count > DesignRows)
        count = DesignRows;
    if (firstTerm < 1)
        firstTerm = 1;
    int firstColumn = 0;
    for (int t = 1; t < firstTerm && t <= termCount && t <= MaxTerms; ++t)
        firstColumn += TermParameterCount(terms[t]);
    if (firstColumn >= columns)
        return;
    // Only the dummy codes leave zeros unwritten; continuous terms write every
    // column they own.
    bool onlyContinuous = true;
    for (int t = firstTerm; t <= termCount && t <= MaxTerms; ++t)
        onlyContinuous = onlyContinuous && terms[t].TermKind == Continuous;
    if (!onlyContinuous) {
        if (firstColumn == 0)
            for (int r = 0; r < count; ++r)
                std::memset(rows + r * rowFloats, 0, columns * sizeof(float));
        else
            for (int r = 0; r < count; ++r)
                std::memset(rows + r * rowFloats + firstColumn, 0, (columns - firstColumn) * sizeof(float));
    }

    int continuousColumns[MaxTerms], continuousVariables[MaxTerms];
    int continuousCount = 0;
    int column = firstColumn; // 0-based column of the term's first parameter
    for (int t = firstTerm; t <= termCount && t <= MaxTerms; ++t) {
        const ModelTerm& term = terms[t];
        const int a = term.FirstVariable;
        const int b = term.SecondVariable;
        const int va = a - 1;
        const int vb = b - 1;
        const int width = TermParameterCount(term);
        // Never write past the buffer, whatever the layout says.
        if (column + width > columns)
            break;
        if (width == 0)
            continue;

        switch (term.TermKind) {
        case Continuous:
            // Taken record by record below, all continuous terms at once.
            continuousColumns[continuousCount] = column;
            continuousVariables[continuousCount] = va;
            ++continuousCount;
            break;
        case ContinuousByContinuous:
            for (int r = 0; r < count; ++r) {
                const float* record = RecordStore[first + r];
                rows[r * rowFloats + column] = Product(record[va], record[vb]);
            }
            break;
        case ContinuousByFactor: {
            const auto codes = CodesOf(b);
            for (int r = 0; r < count; ++r) {
                const float* record = RecordStore[first + r];
                const int16_t* d = codes[CategoryOf(record[vb], b)];
                float* out = rows + r * rowFloats + column;
                for (int j = 1; j <= width; ++j)
                    if (d[j])
                        out[j - 1] = Product(static_cast<float>(d[j]), record[va]);
            }
            break;
        }
        case Factor: {
            const auto codes = CodesOf(a);
            for (int r = 0; r < count; ++r) {
                const int16_t* d = codes[CategoryOf(RecordStore[first + r][va], a)];
                float* out = rows + r * rowFloats + column;
                for (int j = 1; j <= width; ++j)
                    out[j - 1] = d[j];
            }
            break;
        }
        case FactorByContinuous: {
            const auto codes = CodesOf(a);
            for (int r = 0; r < count; ++r) {
                const float* record = RecordStore[first + r];
                const int16_t* d = codes[CategoryOf(record[va], a)];
                float* out = rows + r * rowFloats + column;
                for (int j = 1; j <= width; ++j)
                    if (d[j])
                        out[j - 1] = Product(static_cast<float>(d[j]), record[vb]);
            }
            break;
        }
        case FactorByFactor: {
            const auto codesA = CodesOf(a);
            const auto codesB = CodesOf(b);
            const int dummiesA = DummiesOf(a);
            const int dummiesB = DummiesOf(b);
            for (int r = 0; r < count; ++r) {
                const float* record = RecordStore[first + r];
                const int16_t* dA = codesA[CategoryOf(record[va], a)];
                const int16_t* dB = codesB[CategoryOf(record[vb], b)];
                float* out = rows + r * rowFloats + column;
                for (int i = 1; i <= dummiesA; ++i) {
                    if (dA[i])
                        for (int j = 1; j <= dummiesB; ++j)
                            out[j - 1] = static_cast<float>(dA[i] * dB[j]);
                    out += dummiesB;
                }
            }
            break;
        }
        default: break;
        }
        column += width;
    }
    // Continuous terms of neighbouring variables in neighbouring columns (a
    // model typed in the data's order) are copied as one block when the run
    // is long; single terms (a model in the order its terms were entered)
    // stay in the list, where a block copy per term would cost more.
    constexpr int LongRun = 8;
    int runColumns[MaxTerms], runVariables[MaxTerms], runLengths[MaxTerms];
    int runCount = 0, singleCount = 0;
    for (int k = 0; k < continuousCount;) {
        int length = 1;
        while (k + length < continuousCount && continuousColumns[k + length] == continuousColumns[k] + length &&
               continuousVariables[k + length] == continuousVariables[k] + length)
            ++length;
        if (length >= LongRun) {
            runColumns[runCount] = continuousColumns[k];
            runVariables[runCount] = continuousVariables[k];
            runLengths[runCount] = length;
            ++runCount;
        } else {
            for (int j = 0; j < length; ++j) {
                continuousColumns[singleCount] = continuousColumns[k + j];
                continuousVariables[singleCount] = continuousVariables[k + j];
                ++singleCount;
            }
        }
        k += length;
    }
    const int lines = (VariableCount + 15) / 16; // cache lines of a record
    for (int r = 0; r < count; ++r) {
        const float* record = RecordStore[first + r];
        // The records of a run lie scattered over the store (they are in
        // time order): ask for those a few steps ahead before they are needed.
        if (continuousCount > 0 && first + r + 6 <= RecordCount)
            for (int l = 0; l < lines; ++l)
                __builtin_prefetch(RecordStore[first + r + 6] + 16 * l);
        float* out = rows + r * rowFloats;
        for (int k = 0; k < runCount; ++k)
            std::memcpy(out + runColumns[k], record + runVariables[k], runLengths[k] * sizeof(float));
        for (int k = 0; k < singleCount; ++k)
            out[continuousColumns[k]] = record[continuousVariables[k]];
    }
}
