// The blocked likelihood pass inside estimation/: its constants, its work
// area, the rows it keeps between passes, its state, and the table of the
// kernels of one vector unit. The pass driver (blocked_likelihood.cpp)
// runs it; the work area (pass_work_area.cpp), the row cache
// (pass_row_cache.cpp), the kernels (pass_kernels_*.cpp), the side fits
// (side_fits.cpp) and the fit's resources (fit_resources.cpp) share it.
#pragma once

#if !defined(RISKFIT_COPROCESSOR)

#include <cstddef>
#include <cstdint>

#include "model/model_terms.h"

// The records are cut into MaxChunks chunks (fewer for a small pass, one
// for every 280 records): 48 shares out evenly over 2, 3, 4, 6, 8 or 12
// threads; with 30 eight threads waited a quarter of the last round for
// two of them.
constexpr int MaxChunks = 48;
constexpr int SmallestChunk = 4 * DesignRows;
constexpr int ProductRows = DesignRows; // rows of one rank-k update (they stay in cache)
constexpr int Stride = 64;              // MaxParameters rounded up to whole tiles
// The rows of a product are RowStride apart: at 64 doubles (512 bytes) the
// same columns of every row would fall in 8 of the 64 sets of the level-1
// cache and push each other out.
constexpr int RowStride = Stride + 8;

// The pass's work area: one block, sized by the records in analysis and the
// model's parameters, taken (and its pages touched) before a fit's first
// pass, and kept while it holds the next fits. A pass writes everything it
// reads there first, so the block need not start zero.
struct WorkArea {
    void* Block = nullptr;
    std::size_t Bytes = 0;
    int RecordRoom = 0; // records [1..RecordRoom]
    int GroupRoom = 0;  // groups [1..GroupRoom]
    int RowFloats = 0;
    int TriangleRows = 0;
    // Per record: its risk (0 for a record in no risk set) and its group;
    // per group: its last record, S0, c and ln S0.
    double* RecordRisk = nullptr;
    int* RecordGroup = nullptr;
    int* GroupEnd = nullptr;
    double* GroupS0 = nullptr;
    double* GroupWeight = nullptr;
    double* GroupLog = nullptr;
    // Per chunk, its part of the information: the lower triangle in rows of
    // Stride, TriangleRows rows.
    double* ChunkInformation = nullptr;
    // The design rows, built in runs of at most 70 by the first sweep and
    // read again by the second: record i's row starts at (i - 1) RowFloats.
    float* PassRows = nullptr;
};

// A term's columns as they were built: the term and the generation counts
// of its variables' definitions (pass_row_cache.cpp).
struct TermStamp {
    ModelTerm Term;
    uint32_t FirstDesign, FirstMissing, SecondDesign, SecondMissing;
};

struct PassShape {
    int Parameters;
    int Records; // the last record of the last group with events
    int Chunks;
    int Cycle;
    bool RowsKept;  // PassRows hold all of this model's columns, the chunks their cut and event sums
    bool GroupsKept; // RecordGroup holds each record's group
    int FirstTerm;  // the first term whose columns PassRows lack
    // Columns 0..FirstNewColumn - 1 have their sums from the base of the
    // pass before (ZeroBase): only the later ones are summed.
    int FirstNewColumn;
};

// The sums of a pass at zero coefficients over the columns of its first
// terms, the base, as the chunks of that cut gave them. At zero every risk
// is 1, so these sums do not depend on the columns after the base: the
// next candidate of a model search whose pass at zero adds other terms to
// the same base, at the same p and on the same cut, takes them instead of
// summing them again.
// Each column's sums are its own, so the bits are those of a whole pass.
struct PassKernels;
struct ZeroBase {
    bool Valid = false;
    const PassKernels* Kernels = nullptr;
    int Parameters = 0, Columns = 0; // the base's columns 0..Columns - 1
    int TermCount = 0;               // its terms, stamped
    TermStamp Terms[MaxTerms + 1];
    int Records = 0;
    uint32_t RecordsGeneration = 0, KeysGeneration = 0;
    int Chunks = 0;
    int ChunkStart[MaxChunks + 1];
    double ChunkS0[MaxChunks];
    double ChunkGroupLog[MaxChunks];
    double ChunkS1[MaxChunks][MaxParameters];         // [0..Columns - 1]
    double ChunkEventScore[MaxChunks][MaxParameters]; // [0..Columns - 1]
    double Information[PackedSize + 1];               // rows 1..Columns, packed
};

struct PassState;

// The sweeps of one vector unit, each compiled for it (pass_kernels_*.cpp).
struct PassKernels {
    // A chunk's design rows (from shape.FirstTerm on), its risks, and its
    // sums of eta, x, S0 and S1.
    void (*FirstSweep)(PassState& s, int chunk, const PassShape& shape);
    // A chunk's part of the information and its group terms of L and U.
    void (*SecondSweep)(PassState& s, int chunk, const PassShape& shape);
    // The same two at zero coefficients for the columns from
    // shape.FirstNewColumn on, the base's sums taken from the pass before:
    // the risks (all 1), and of the new columns their sums of x and their
    // rows of the information.
    void (*NewColumnsFirstSweep)(PassState& s, int chunk, const PassShape& shape);
    void (*NewColumnsSecondSweep)(PassState& s, int chunk, const PassShape& shape);
    // Row i of the information, summed over the chunks in their order.
    void (*InformationRow)(PassState& s, int i);
    // The unit's rank update (pass_rank_update.h), which another unit's
    // kernels may hand a narrow model to.
    void (*RankUpdate)(const double* rows, int count, int p, double alpha, double* triangle);
};
extern const PassKernels PlainKernels;
extern const PassKernels Avx2Kernels;
extern const PassKernels Avx512Kernels;

// Everything a pass keeps and works in, apart from the records: the
// program's fits have one, each side fit on a worker its own.
struct PassState {
    WorkArea Work;
    // Per chunk: the event sums of eta and of x, S0 and S1 of its records
    // and the group terms of the score.
    double ChunkEventEta[MaxChunks];
    double ChunkEventScore[MaxChunks][MaxParameters];
    double ChunkS0[MaxChunks];
    double ChunkS1[MaxChunks][MaxParameters];
    double ChunkGroupScore[MaxChunks][MaxParameters];
    double ChunkGroupLog[MaxChunks]; // sum of d ln S0 over the groups that end in it
    // Chunk k holds records ChunkStart[k] .. ChunkStart[k + 1] - 1. The
    // groups that end in it are ChunkFirstGroup[k] .. [k + 1] - 1;
    // ChunkWeight[k] is their sum of d / S0.
    int ChunkStart[MaxChunks + 1];
    int ChunkFirstGroup[MaxChunks + 1];
    double ChunkWeight[MaxChunks];
    // The sums of S0 of the chunks before chunk k and of the weights of the
    // chunks after it, each in the order the chunks are added.
    double ChunkS0Before[MaxChunks];
    double ChunkWeightAfter[MaxChunks];
    double Centre[MaxParameters];

    // PassRows hold the columns of RowTerms [1..RowTermCount] for records
    // 1..KeptRecords, as they stood at these generations.
    int RowTermCount = 0;
    TermStamp RowTerms[MaxTerms + 1];
    int KeptRecords = 0;
    uint32_t KeptRecordsGeneration = 0;
    uint32_t KeptKeysGeneration = 0;
    int KeptParameters = 0;
    int KeptChunks = 0; // the cut of those chunks stays in ChunkStart and ChunkFirstGroup
    // Whether its passes at zero keep a base and take one (the candidate
    // fits of a model search: ShareFirstCycleSums); a fit of the menu sums
    // its own first cycle, so that it costs the same each time.
    bool SharesZeroBase = false;
    ZeroBase Base;

    // The threads of its passes, and the kernels of the pass running.
    int Threads = 1;
    const PassKernels* Kernels = &PlainKernels;

    // The pass running: its shape, model and results.
    const PassShape* Shape = nullptr;
    const ModelTerm* Terms = nullptr; // [1..TermCount]
    int TermCount = 0;
    const double* Beta = nullptr; // [1..p]
    double* Information = nullptr; // packed [1..p(p+1)/2]
};

// The state of the program's own fits.
extern PassState ProgramPassState;

// The pass at beta of the model terms [1..termCount] with p parameters,
// the information into `information`, on the state's work area and its
// threads; false, with nothing done, when the work area was not prepared
// for the program's records at p.
bool RunBlockedPass(PassState& s, const ModelTerm* terms, int termCount, int p, const double* beta,
                    double* information, int cycle, double& logLikelihood, double* score);

// The work area (pass_work_area.cpp). The records and groups a pass of the
// program's records may reach:
struct PassSize {
    int Records, Groups;
};
PassSize ProgramRecords();
std::size_t WorkAreaBytes(PassSize size, int p);
bool WorkAreaHolds(const WorkArea& work, PassSize size, int p);
// Makes the state's work area hold a pass over so many records and groups
// at p parameters: as it is, laid out again in its block, or a new block
// taken and its pages touched. False when the memory does not hold it.
bool TakeWorkArea(PassState& s, PassSize size, int p);
// Lays the state's work area out at `block`, WorkAreaBytes(size, p) bytes
// that the caller owns and gives back (a side fit's share of one block);
// the rows kept stay where the layout is the one they were built in.
void LayOutWorkAreaIn(PassState& s, void* block, PassSize size, int p);
// Gives the block back; the state's rows go with it.
void ReleaseWorkArea(PassState& s);

// The row cache (pass_row_cache.cpp). The design rows of a pass serve the
// next ones as far as what they were built from still holds.
// The last pass ran over records 1..records, as they still stand: their
// groups (RecordGroup) hold.
bool RecordsKept(const PassState& s, int records);
// The first of terms [1..termCount] whose columns the state's rows lack
// for the records 1..records (termCount + 1 when they have them all).
int FirstTermToBuild(const PassState& s, const ModelTerm* terms, int termCount, int records);
// Records that the rows now hold the columns of terms [1..termCount] at p
// parameters for records 1..records, in chunks of the state's cut.
void KeepRows(PassState& s, const ModelTerm* terms, int termCount, int records, int p, int chunks);
// The rows no longer stand where a pass reads them.
void ForgetRows(PassState& s);

// The zero base (ZeroBase): whether the state's holds the sums of the
// terms [1..termCount - 1] for this pass at zero, at its p, records and
// cut; and keeping them from a whole pass at zero just run.
bool ZeroBaseHolds(const PassState& s, const ModelTerm* terms, int termCount, const PassShape& shape);
void KeepZeroBase(PassState& s, const ModelTerm* terms, int termCount, const PassShape& shape);

// Whole columns of continuous terms, for a model search whose fits take the
// same variables again and again: each variable's values in the records'
// order, read as a stream where the records themselves lie scattered in
// memory after the sort (pass_row_cache.cpp). Filled before the fits, and
// only read while they run, on any thread.
struct KeptColumn {
    int Variable = 0;
    uint32_t Design = 0, Missing = 0; // the generations it was taken at
    float* Values = nullptr;          // records [1..Records] at Values [0..Records - 1]
};
struct ColumnStore {
    void* Block = nullptr;
    int Records = 0;
    uint32_t RecordsGeneration = 0, KeysGeneration = 0;
    int Count = 0;
    KeptColumn Columns[MaxTerms];
};
extern ColumnStore KeptColumns;
std::size_t ColumnStoreBytes(int columns, int records);
// The columns of the continuous terms among terms [1..termCount] for the
// records [1..records], in a block of ColumnStoreBytes; false, with none
// kept, when the memory does not hold it.
bool KeepColumns(const ModelTerm* terms, int termCount, int records);
void ReleaseKeptColumns();
// The rows of records first..last (at most DesignRows) from term firstTerm
// on: from the kept columns as far as they hold the terms, built from the
// records beyond; the same values either way.
void BuildPassColumns(const PassState& s, int first, int last, float* rows, int rowFloats, int firstTerm);

// The side fits' work areas (side_fits.cpp).
struct SideFit;
// The bytes of the block the side fits' work areas share (0 before one).
std::size_t SideFitAreaRoom();
// Lays the work areas of side fits [0..count) out side by side for passes
// over so many records at p parameters: in the block they share while it
// holds them, else in a new one of `reserve` bytes (at least count times
// WorkAreaBytes). False when the memory does not give it.
bool LayOutSideFitAreas(SideFit* const* fits, int count, PassSize size, int p, std::size_t reserve);

#endif
