// The blocked pass's work area: its layout in one block for so many records,
// groups and parameters, and the block itself.
#if !defined(RISKFIT_COPROCESSOR)

#include <algorithm>
#include <cstddef>

#include "data/data_set.h"
#include "estimation/pass_state.h"
#include "platform/platform.h"

namespace {

// A design row in the work area: p floats and zeros up to the next multiple
// of 8, so that every vector load of a row (8 floats at most) is a whole
// one and the rows lie close together.
int RowFloatsFor(int p) { return (p + 7) / 8 * 8; }
// The rows of a chunk's triangle (rows Stride apart): whole strips of 8 rows.
int TriangleRowsFor(int p) { return (p + 7) / 8 * 8; }

std::size_t Aligned(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

// Lays the work area out for records [1..records] and p parameters in a
// block of `bytes` at `block`, or tells the size (block nullptr).
std::size_t LayOutWorkArea(WorkArea& work, char* block, PassSize size, int p)
{
    const int rowFloats = RowFloatsFor(p), triangleRows = TriangleRowsFor(p);
    const std::size_t records = static_cast<std::size_t>(size.Records) + 2;
    const std::size_t groups = static_cast<std::size_t>(size.Groups) + 2;
    std::size_t at = 0;
    const auto take = [&](std::size_t bytes) {
        char* place = block == nullptr ? nullptr : block + at;
        at += Aligned(bytes);
        return place;
    };
    char* rows = take(static_cast<std::size_t>(size.Records) * rowFloats * sizeof(float));
    char* triangles = take(static_cast<std::size_t>(MaxChunks) * triangleRows * Stride * sizeof(double));
    char* risk = take(records * sizeof(double));
    char* recordGroup = take(records * sizeof(int));
    char* s0 = take(groups * sizeof(double));
    char* weight = take(groups * sizeof(double));
    char* logs = take(groups * sizeof(double));
    char* groupEnd = take(groups * sizeof(int));
    if (block != nullptr) {
        work.RecordRoom = size.Records;
        work.GroupRoom = size.Groups;
        work.RowFloats = rowFloats;
        work.TriangleRows = triangleRows;
        work.PassRows = reinterpret_cast<float*>(rows);
        work.ChunkInformation = reinterpret_cast<double*>(triangles);
        work.RecordRisk = reinterpret_cast<double*>(risk);
        work.GroupS0 = reinterpret_cast<double*>(s0);
        work.GroupWeight = reinterpret_cast<double*>(weight);
        work.GroupLog = reinterpret_cast<double*>(logs);
        work.RecordGroup = reinterpret_cast<int*>(recordGroup);
        work.GroupEnd = reinterpret_cast<int*>(groupEnd);
    }
    return at;
}

} // namespace

PassSize ProgramRecords() { return PassSize{std::max<int>(RecordCount, 1), std::max<int>(GroupCount, 1)}; }

bool WorkAreaHolds(const WorkArea& work, PassSize size, int p)
{
    return work.Block != nullptr && size.Records <= work.RecordRoom && size.Groups <= work.GroupRoom &&
           work.RowFloats == RowFloatsFor(p) &&
           work.TriangleRows >= TriangleRowsFor(p);
}

std::size_t WorkAreaBytes(PassSize size, int p)
{
    WorkArea layout;
    return LayOutWorkArea(layout, nullptr, size, std::clamp(p, 1, MaxParameters));
}

bool TakeWorkArea(PassState& s, PassSize size, int p)
{
    p = std::clamp(p, 1, MaxParameters);
    if (WorkAreaHolds(s.Work, size, p))
        return true;
    // Another layout: the rows kept no longer stand where a pass reads them.
    ForgetRows(s);
    const std::size_t bytes = WorkAreaBytes(size, p);
    if (s.Work.Block == nullptr || s.Work.Bytes < bytes) {
        ReleaseWorkArea(s);
        void* block = AllocateTouchedBlock(bytes, s.Threads);
        if (block == nullptr)
            return false;
        s.Work.Block = block;
        s.Work.Bytes = bytes;
    }
    LayOutWorkArea(s.Work, static_cast<char*>(s.Work.Block), size, p);
    return true;
}

void LayOutWorkAreaIn(PassState& s, void* block, PassSize size, int p)
{
    p = std::clamp(p, 1, MaxParameters);
    if (s.Work.Block == block && WorkAreaHolds(s.Work, size, p))
        return;
    ForgetRows(s);
    s.Work.Block = block;
    s.Work.Bytes = WorkAreaBytes(size, p);
    LayOutWorkArea(s.Work, static_cast<char*>(block), size, p);
}

void ReleaseWorkArea(PassState& s)
{
    ReleaseBlock(s.Work.Block);
    s.Work = WorkArea{};
    ForgetRows(s);
}

#endif
