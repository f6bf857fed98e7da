// The blocked pass's kernels for any x86-64: the sweeps on SSE2 pairs with
// the library's exp and ln, the rank-k updates on vectors of 4 doubles
// (pairs to the processor), each product and sum rounded on its own.
#if !defined(RISKFIT_COPROCESSOR)

// The vectors of 4 doubles pass between the rank update's inlined helpers only.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cmath>
#include <cstring>

#include "estimation/pass_rank_update.h"
#include "estimation/pass_state.h"
#include "estimation/pass_sweeps.h"

namespace {

struct PlainMath {
    static void Exp(double* v) { v[0] = std::exp(v[0]), v[1] = std::exp(v[1]); }
    static void Log(double* v) { v[0] = std::log(v[0]), v[1] = std::log(v[1]); }
    static void Sqrt(double* v) { v[0] = std::sqrt(v[0]), v[1] = std::sqrt(v[1]); }
};

// Tiles of 4 x 12: twelve sums in flight.
struct PlainRank {
    typedef double Vector __attribute__((vector_size(32)));
    static constexpr int Lanes = 4, StripRows = 4, TileVectors = 3, NarrowParameters = 0;
    static Vector Zero() { return Vector{}; }
    static Vector Load(const double* from)
    {
        Vector v;
        std::memcpy(&v, from, sizeof v);
        return v;
    }
    static Vector Broadcast(const double* from) { return Vector{} + *from; }
    static Vector MultiplyAdd(Vector x, Vector b, Vector sum) { return sum + x * b; }
    static void AddScaled(double* to, Vector scale, Vector sum)
    {
        Vector t;
        std::memcpy(&t, to, sizeof t);
        t += scale * sum;
        std::memcpy(to, &t, sizeof t);
    }
};

typedef UnitSweeps<2, PlainMath, PlainRank, 0> PlainSweeps;

} // namespace

const PassKernels PlainKernels{PlainSweeps::FirstSweep,           PlainSweeps::SecondSweep,
                               PlainSweeps::NewColumnsFirstSweep, PlainSweeps::NewColumnsSecondSweep,
                               PlainSweeps::InformationRow,       RankUpdate<PlainRank>};

#endif
