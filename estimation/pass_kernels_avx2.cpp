// The blocked pass's kernels for AVX2 with FMA (this file is compiled for
// them; the pass runs it only on a processor that has them): the sweeps on
// vectors of 4 with glibc's vector exp and ln, the rank-k updates in tiles
// of 4 x 12, every i value one broadcast load.
#if !defined(RISKFIT_COPROCESSOR)

#include <immintrin.h>

#include "estimation/pass_rank_update.h"
#include "estimation/pass_state.h"
#include "estimation/pass_sweeps.h"

// glibc's vector exp and log (libmvec, within 4 units in the last place).
extern "C" {
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log(__m256d);
}

namespace {

struct Avx2Math {
    static void Exp(double* v) { _mm256_storeu_pd(v, _ZGVdN4v_exp(_mm256_loadu_pd(v))); }
    static void Log(double* v) { _mm256_storeu_pd(v, _ZGVdN4v_log(_mm256_loadu_pd(v))); }
    static void Sqrt(double* v) { _mm256_storeu_pd(v, _mm256_sqrt_pd(_mm256_loadu_pd(v))); }
};

// Twelve sums in flight: enough to keep both multiply-add units busy.
struct Avx2Rank {
    typedef __m256d Vector;
    static constexpr int Lanes = 4, StripRows = 4, TileVectors = 3, NarrowParameters = 0;
    static Vector Zero() { return _mm256_setzero_pd(); }
    static Vector Load(const double* from) { return _mm256_loadu_pd(from); }
    static Vector Broadcast(const double* from) { return _mm256_broadcast_sd(from); }
    static Vector MultiplyAdd(Vector x, Vector b, Vector sum) { return _mm256_fmadd_pd(x, b, sum); }
    static void AddScaled(double* to, Vector scale, Vector sum)
    {
        _mm256_storeu_pd(to, _mm256_fmadd_pd(scale, sum, _mm256_loadu_pd(to)));
    }
};

typedef UnitSweeps<4, Avx2Math, Avx2Rank, 4> Avx2Sweeps;

} // namespace

const PassKernels Avx2Kernels{Avx2Sweeps::FirstSweep,           Avx2Sweeps::SecondSweep,
                              Avx2Sweeps::NewColumnsFirstSweep, Avx2Sweeps::NewColumnsSecondSweep,
                              Avx2Sweeps::InformationRow,       RankUpdate<Avx2Rank>};

#endif
