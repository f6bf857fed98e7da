// The blocked pass's kernels for AVX-512 (F and DQ; this file is compiled
// for them, and the pass runs it only on a processor that has them): the
// sweeps on vectors of 8 with glibc's vector exp and ln, the rank-k updates
// in strips of eight rows, tiles of 8 x 16 (sixteen sums in flight, two
// loads and eight broadcasts for sixteen multiply-adds).
#if !defined(RISKFIT_COPROCESSOR)

#include <immintrin.h>

#include "estimation/pass_rank_update.h"
#include "estimation/pass_state.h"
#include "estimation/pass_sweeps.h"

// glibc's vector exp and log (libmvec, within 4 units in the last place).
extern "C" {
__m512d _ZGVeN8v_exp(__m512d);
__m512d _ZGVeN8v_log(__m512d);
}

namespace {

// GCC 12 takes the undefined register _mm512_sqrt_pd starts from for an unset value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Avx512Math {
    static void Exp(double* v) { _mm512_storeu_pd(v, _ZGVeN8v_exp(_mm512_loadu_pd(v))); }
    static void Log(double* v) { _mm512_storeu_pd(v, _ZGVeN8v_log(_mm512_loadu_pd(v))); }
    static void Sqrt(double* v) { _mm512_storeu_pd(v, _mm512_sqrt_pd(_mm512_loadu_pd(v))); }
};
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A model of up to 4 parameters fills half a vector of 8: the AVX2
// kernels' vectors of 4 (every AVX-512 processor has AVX2 and FMA) do the
// same multiply-adds in half the time where a processor runs a vector of 8
// as two of 4, and in the same time elsewhere.
struct Avx512Rank {
    typedef __m512d Vector;
    static constexpr int Lanes = 8, StripRows = 8, TileVectors = 2, NarrowParameters = 4;
    static void NarrowUpdate(const double* rows, int count, int p, double alpha, double* triangle)
    {
        Avx2Kernels.RankUpdate(rows, count, p, alpha, triangle);
    }
    static Vector Zero() { return _mm512_setzero_pd(); }
    static Vector Load(const double* from) { return _mm512_loadu_pd(from); }
    static Vector Broadcast(const double* from) { return _mm512_set1_pd(*from); }
    static Vector MultiplyAdd(Vector x, Vector b, Vector sum) { return _mm512_fmadd_pd(x, b, sum); }
    static void AddScaled(double* to, Vector scale, Vector sum)
    {
        _mm512_storeu_pd(to, _mm512_fmadd_pd(scale, sum, _mm512_loadu_pd(to)));
    }
};

typedef UnitSweeps<8, Avx512Math, Avx512Rank, 8> Avx512Sweeps;

} // namespace

const PassKernels Avx512Kernels{Avx512Sweeps::FirstSweep,           Avx512Sweeps::SecondSweep,
                                Avx512Sweeps::NewColumnsFirstSweep, Avx512Sweeps::NewColumnsSecondSweep,
                                Avx512Sweeps::InformationRow,       RankUpdate<Avx512Rank>};

#endif
