// riskfit's blocked likelihood pass against the step-by-step reference: the
// R data sets at their fitted coefficients, random data with ties, chunks of
// 70 and large groups, and the same bits on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "estimation/fit_state.h"
#include "estimation/pass_state.h"
#include "fit_fixture.h"
#include "platform/platform.h"
#include "reference_case.h"

namespace {

// The fits of a model search share their first cycle's sums at zero while
// this stands (or not, for share false).
struct SharedFirstCycles {
    explicit SharedFirstCycles(bool share = true) { ShareFirstCycleSums(share); }
    ~SharedFirstCycles() { ShareFirstCycleSums(false); }
};

struct PassResult {
    double LogLikelihood = 0;
    std::vector<double> Score, Information;
};

PassResult RunPass(void (*pass)(int, double&, double*), int cycle)
{
    PassResult r;
    double score[MaxParameters + 1] = {};
    pass(cycle, r.LogLikelihood, score);
    const int p = ParameterLayout.ParameterCount;
    r.Score.assign(score + 1, score + p + 1);
    r.Information.assign(InformationMatrix + 1, InformationMatrix + p * (p + 1) / 2 + 1);
    return r;
}

// L relative; the score and the information relative to the size of the
// sums they are formed from, the events' sums of |x| and of x x' (the score
// is near zero at the maximum, and the information of a variable far from
// zero is a small difference of large sums in the step-by-step pass).
void ExpectSamePass(const std::string& what, int cycle)
{
    const PassResult reference = RunPass(ReferenceLikelihoodPass, cycle);
    const PassResult blocked = RunPass(BlockedLikelihoodPass, cycle);
    const int p = ParameterLayout.ParameterCount;
    const double tolerance = 1e-12;
    EXPECT_NEAR(blocked.LogLikelihood, reference.LogLikelihood, tolerance * std::fabs(reference.LogLikelihood))
        << what;
    std::vector<double> eventSums(p, 0.0), squares(p, 0.0);
    float rows[DesignRows][MaxParameters];
    for (int first = 1; first <= RecordCount; first += DesignRows) {
        const int last = std::min(first + DesignRows - 1, static_cast<int>(RecordCount));
        BuildDesignRowsInto(first, last, rows);
        for (int i = first; i <= last; ++i)
            for (int j = 0; j < p; ++j) {
                const double x = rows[i - first][j];
                eventSums[j] += EventFlags[i] * std::fabs(x);
                squares[j] += EventFlags[i] * x * x;
            }
    }
    for (int j = 1; j <= p; ++j)
        EXPECT_NEAR(blocked.Score[j - 1], reference.Score[j - 1], tolerance * std::max(eventSums[j - 1], 1.0))
            << what << " U " << j;
    for (int i = 1; i <= p; ++i)
        for (int j = 1; j <= i; ++j) {
            const double scale = std::max(std::sqrt(squares[i - 1] * squares[j - 1]), 1.0);
            const int k = PackedIndex(i, j) - 1;
            EXPECT_NEAR(blocked.Information[k], reference.Information[k], tolerance * scale)
                << what << " I " << i << "," << j;
        }
}

// The R data set's model at zero (cycle 1), then at the fitted coefficients.
void ExpectSamePassOnCase(const char* name)
{
    const ReferenceCase c = ReadCase(name);
    ASSERT_FALSE(c.Terms.empty()) << name;
    FitData data(ReadNumbers(c.DataPath, static_cast<int>(c.Names.size()), c.Exclude), c.Time, c.Censor,
                 c.Response);
    for (const auto& [v, values] : c.Factors)
        SetFactor(v, static_cast<int>(values[0]), std::vector<float>(values.begin() + 1, values.end()));
    SetModel(c.Terms);

    std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.0);
    ExpectSamePass(std::string(name) + " at zero", 1);
    int16_t cycle = 0, code = 99;
    double logLikelihood = 0, score = 0;
    NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
    ASSERT_EQ(code, 0) << name;
    ExpectSamePass(std::string(name) + " fitted", 2);
}

class BlockedOnReferenceData : public ::testing::TestWithParam<const char*> {};

TEST_P(BlockedOnReferenceData, AgreesWithTheReferencePass)
{
    ExpectSamePassOnCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(DataSets, BlockedOnReferenceData,
                         ::testing::Values("kidney", "stanford", "stanford_factor", "myeloid", "lung", "veteran",
                                           "ovarian"));

// Uniform numbers in [0, 1) from a fixed seed, the same on every machine.
struct Uniform {
    uint64_t State;
    double operator()()
    {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(State >> 11) / 9007199254740992.0;
    }
};

// n records: time, status, 5 covariates of different scales (one far from
// zero), a factor of 4 levels; times from 1..timeLevels, so that groups
// hold many tied records, with a censored tail after the last event.
std::vector<std::vector<float>> RandomRows(int n, int timeLevels, unsigned seed)
{
    Uniform uniform{seed};
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < n; ++r) {
        const float time = static_cast<float>(2 + std::floor(uniform() * timeLevels));
        const float status = uniform() < 0.6 ? 1.0f : 0.0f;
        rows.push_back({time, status, static_cast<float>(uniform() - 0.5), static_cast<float>(3 * uniform()),
                        static_cast<float>(1950 + 40 * uniform()), static_cast<float>(uniform() < 0.3),
                        static_cast<float>(-2 * uniform()), static_cast<float>(std::floor(4 * uniform()))});
    }
    for (int r = 0; r < 5; ++r) // censored before the earliest event time
        rows.push_back({1.0f, 0.0f, 0.1f, 1.0f, 1960.0f, 0.0f, -1.0f, 2.0f});
    return rows;
}

void SetRandomModel()
{
    SetFactor(8, Baseline, {0.5f, 1.5f, 2.5f});
    SetModel({{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {3, 4}});
    const double beta[] = {0, 0.8, -0.3, 0.02, 0.5, -0.4, 0.3, -0.2, 0.1, 0.25};
    std::copy(beta, beta + ParameterLayout.ParameterCount + 1, Coefficients);
}

struct RandomCase {
    const char* Name;
    int Records, TimeLevels;
};

TEST(BlockedPass, AgreesWithTheReferenceOnTiesChunksAndLargeGroups)
{
    // Few time levels: groups of hundreds of records across runs of 70 and
    // chunks; many: mostly single records; 69 and 71 records end on either
    // side of a run, 1000 make chunks of 250 that end inside a run.
    const RandomCase cases[] = {
        {"large groups", 3000, 6}, {"ties", 2500, 300}, {"distinct", 1200, 100000},
        {"69", 69, 20},            {"71", 71, 20},      {"1000", 1000, 50},
        {"one group", 200, 1},
    };
    // With the processor's vector unit and without it (the plain kernels).
    for (int vectorUnit : {-1, 0}) {
        SetVectorUnitOverride(vectorUnit);
        for (const RandomCase& c : cases) {
            FitData data(RandomRows(c.Records, c.TimeLevels, 17), 1, 2, 1);
            SetRandomModel();
            ExpectSamePass(std::string(c.Name) + (vectorUnit == 0 ? " plain" : ""), 2);
        }
    }
    SetVectorUnitOverride(-1);
}

// Each vector unit of the pass, forced through the test hook; a unit this
// processor lacks is skipped, never failed.
class VectorPath : public ::testing::TestWithParam<VectorUnit> {
protected:
    void SetUp() override
    {
        if (GetParam() > ProcessorVectorUnit())
            GTEST_SKIP() << "this processor has no " << (GetParam() == Avx512Vectors ? "AVX-512" : "AVX2 with FMA")
                         << "; its path of the likelihood pass is not tested here";
        SetVectorUnitOverride(GetParam());
    }
    void TearDown() override { SetVectorUnitOverride(-1); }
};

// 60 covariates of different scales and a time with ties (or none).
std::vector<std::vector<float>> WideRows(int n, int timeLevels, unsigned seed)
{
    Uniform uniform{seed};
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < n; ++r) {
        std::vector<float> row = {static_cast<float>(1 + std::floor(uniform() * timeLevels)),
                                  uniform() < 0.6 ? 1.0f : 0.0f};
        for (int j = 0; j < MaxParameters; ++j)
            row.push_back(static_cast<float>((j % 3 == 0 ? 100.0 : 1.0) * (uniform() - 0.3)));
        rows.push_back(row);
    }
    return rows;
}

TEST_P(VectorPath, AgreesWithTheReferenceAtEveryWidth)
{
    // Widths on either side of the vectors (2, 4, 8 doubles), of the rows'
    // 16 floats and of the kernels' tiles (8, 12 and 16 columns).
    for (const RandomCase& c : {RandomCase{"ties", 900, 40}, RandomCase{"distinct", 700, 1000000}}) {
        FitData data(WideRows(c.Records, c.TimeLevels, 41), 1, 2, 1);
        for (int p : {1, 2, 3, 7, 8, 9, 12, 13, 16, 17, 24, 31, 44, 48, 57, 60}) {
            std::vector<std::pair<int, int>> terms;
            for (int j = 0; j < p; ++j)
                terms.push_back({3 + j, 0});
            SetModel(terms);
            for (int j = 1; j <= p; ++j)
                Coefficients[j] = (j % 3 == 1 ? 0.002 : 0.1) * ((j * 7) % 5 - 2);
            ExpectSamePass(std::string(c.Name) + " p " + std::to_string(p), 2);
        }
    }
}

TEST_P(VectorPath, AgreesWithTheReferenceOnTheRDataSets)
{
    for (const char* name : {"kidney", "stanford_factor", "myeloid", "lung", "veteran", "ovarian"})
        ExpectSamePassOnCase(name);
}

TEST_P(VectorPath, SameBitsOnAnyNumberOfThreads)
{
    FitData data(WideRows(15000, 9000, 23), 1, 2, 1);
    std::vector<std::pair<int, int>> terms;
    for (int j = 0; j < 21; ++j)
        terms.push_back({3 + j, 0});
    SetModel(terms);
    for (int j = 1; j <= 21; ++j)
        Coefficients[j] = 0.001 * (j % 5) - 0.002;
    SetPassThreads(1);
    RecordFixture::ValuesChanged();
    const PassResult one = RunPass(BlockedLikelihoodPass, 2);
    for (int n : {2, 5, 15}) {
        SetPassThreads(n);
        RecordFixture::ValuesChanged();
        const PassResult many = RunPass(BlockedLikelihoodPass, 2);
        EXPECT_EQ(std::memcmp(&one.LogLikelihood, &many.LogLikelihood, sizeof(double)), 0) << n;
        EXPECT_EQ(one.Score, many.Score) << n;
        EXPECT_EQ(std::memcmp(one.Information.data(), many.Information.data(), one.Information.size() * sizeof(double)),
                  0)
            << n;
    }
    SetPassThreads(0);
}

bool SameBits(const PassResult& a, const PassResult& b)
{
    return std::memcmp(&a.LogLikelihood, &b.LogLikelihood, sizeof(double)) == 0 && a.Score == b.Score &&
           std::memcmp(a.Information.data(), b.Information.data(), a.Information.size() * sizeof(double)) == 0 &&
           a.Information.size() == b.Information.size();
}

// The passes of a forward addition's step: the same first terms, another
// last one, from zero. After the first, a pass at zero takes the first
// terms' sums from the pass before; it must give the bits of a whole pass
// of its model, and so must the next cycle, which keeps its rows.
TEST_P(VectorPath, APassAtZeroOnTheSameFirstTermsGivesTheBitsOfAWholePass)
{
    FitData data(WideRows(2000, 300, 59), 1, 2, 1);
    SharedFirstCycles sharing;
    SetFactor(61, Baseline, {-20.0f, 0.0f, 30.0f}); // values of 100 (x - 0.3)
    SetFactor(62, Preceding, {-0.1f, 0.2f});
    struct Step {
        int BaseTerms;
        std::vector<int> LastTerms; // each after the one before it on the same base
    };
    // Bases on either side of the vectors and tiles, an empty one (the
    // univariate step), the widest; continuous last terms, and factors of
    // three and of two columns after one of the same width.
    const Step steps[] = {{0, {50, 51, 52}}, {1, {50, 51}},     {7, {50, 51, 52}},     {8, {50, 51}},
                          {9, {50, 51}},     {15, {50, 51}},    {16, {50, 51}},        {31, {50, 51}},
                          {58, {59, 60}},    {5, {61, 61, 50}}, {12, {62, 62}},        {40, {61, 62}}};
    for (int threads : {1, 3}) {
        SetPassThreads(threads);
        for (const Step& step : steps)
            for (std::size_t k = 1; k < step.LastTerms.size(); ++k) {
                const auto model = [&](int last) {
                    std::vector<std::pair<int, int>> terms;
                    for (int t = 0; t < step.BaseTerms; ++t)
                        terms.push_back({3 + t, 0});
                    terms.push_back({last, 0});
                    SetModel(terms);
                };
                const auto atZero = [] {
                    std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.0);
                    return RunPass(BlockedLikelihoodPass, 1);
                };
                const auto atNext = [] {
                    for (int j = 1; j <= ParameterLayout.ParameterCount; ++j)
                        Coefficients[j] = 0.003 * ((j * 5) % 7 - 3);
                    return RunPass(BlockedLikelihoodPass, 2);
                };
                const std::string what = std::to_string(threads) + " threads, base " + std::to_string(step.BaseTerms) +
                                         ", last term " + std::to_string(step.LastTerms[k]);
                model(step.LastTerms[k - 1]);
                atZero();
                model(step.LastTerms[k]);
                const PassResult fromBase = atZero();
                const PassResult nextFromBase = atNext();
                RecordFixture::ValuesChanged(); // nothing kept: whole passes
                const PassResult whole = atZero();
                const PassResult nextWhole = atNext();
                EXPECT_TRUE(SameBits(fromBase, whole)) << what;
                EXPECT_TRUE(SameBits(nextFromBase, nextWhole)) << what << ", next cycle";
            }
    }
    SetPassThreads(0);
}

INSTANTIATE_TEST_SUITE_P(Units, VectorPath, ::testing::Values(PlainVectors, Avx2Vectors, Avx512Vectors),
                         [](const ::testing::TestParamInfo<VectorUnit>& info) {
                             return std::string(info.param == Avx512Vectors ? "Avx512"
                                                : info.param == Avx2Vectors ? "Avx2"
                                                                            : "Plain");
                         });

// A fit whose work area the memory does not hold; a cycle that runs, or a
// fit that goes on, ends with a code of its own.
void FitWithoutRoom()
{
    PlatformStartScripted("");
    ReleaseFitWorkArea();
    // The store is the test's own, not the program's to free.
    RecordStore = nullptr;
    EventFlags = nullptr;
    EventGroups.Events = EventGroups.Records = nullptr;
    SetAllocationLimit(0);
    int16_t cycle = 0;
    int16_t code = 0;
    double logLikelihood = 0;
    double score = 0;
    NewtonRaphson(cycle, code, logLikelihood, score, [](int, double) { std::_Exit(7); });
    std::_Exit(8);
}

TEST(BlockedPass, NoRoomForTheWorkAreaIsTheMemoryMessageBeforeTheFirstPass)
{
    FitData data(RandomRows(500, 40, 3), 1, 2, 1);
    SetRandomModel();
    EXPECT_EXIT(FitWithoutRoom(), ::testing::ExitedWithCode(0),
                "Failure to run was due to the limited amount of memory available\\.");
}

TEST(BlockedPass, AgreesWhenTheWorkCrowdsIntoFewRecords)
{
    // The chunks are cut by their work, records plus groups: 2000 distinct
    // times make 2000 groups, then one tie holds 3000 records, and the cuts
    // fall inside it.
    std::vector<std::vector<float>> rows = RandomRows(5000, 1000000, 29);
    for (int r = 2000; r < 5000; ++r)
        rows[r][0] = 1.5f;
    FitData data(rows, 1, 2, 1);
    SetRandomModel();
    ExpectSamePass("crowded", 2);
}

TEST(BlockedPass, UnderflowAndOverflowFollowTheReference)
{
    FitData data(RandomRows(400, 40, 5), 1, 2, 1);
    SetRandomModel();
    Coefficients[2] = -300; // x up to 3: some risks underflow to the floor
    ExpectSamePass("floor", 2);
    double score[MaxParameters + 1];
    double logLikelihood = 0;
    Coefficients[2] = 300; // and some overflow
    LikelihoodPass(2, logLikelihood, score);
    EXPECT_FALSE(std::isfinite(logLikelihood));
}

TEST(BlockedPass, SameBitsOnAnyNumberOfThreads)
{
    // Large enough for the pass to use the threads: 21 parameters.
    FitData data(RandomRows(15000, 9000, 23), 1, 2, 1);
    SetFactor(8, Baseline, {0.5f, 1.5f, 2.5f});
    std::vector<std::pair<int, int>> terms = {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {8, 3}};
    for (int a = 3; a <= 7; ++a)
        for (int b = a + 1; b <= 7; ++b)
            terms.push_back({a, b});
    SetModel(terms);
    ASSERT_EQ(ParameterLayout.ParameterCount, 21);
    for (int j = 1; j <= 21; ++j)
        Coefficients[j] = 0.01 * (j % 5) - 0.02;
    for (int vectorUnit : {-1, 0}) {
        SetVectorUnitOverride(vectorUnit);
        // Each pass builds its rows afresh, on its own threads.
        SetPassThreads(1);
        RecordFixture::ValuesChanged();
        const PassResult one = RunPass(BlockedLikelihoodPass, 2);
        for (int n : {2, 3, 8, 15}) {
            SetPassThreads(n);
            RecordFixture::ValuesChanged();
            const PassResult many = RunPass(BlockedLikelihoodPass, 2);
            const std::string what = std::to_string(n) + (vectorUnit == 0 ? " threads, plain" : " threads");
            EXPECT_EQ(std::memcmp(&one.LogLikelihood, &many.LogLikelihood, sizeof(double)), 0) << what;
            EXPECT_EQ(std::memcmp(one.Score.data(), many.Score.data(), one.Score.size() * sizeof(double)), 0)
                << what;
            EXPECT_EQ(std::memcmp(one.Information.data(), many.Information.data(),
                                  one.Information.size() * sizeof(double)),
                      0)
                << what;
        }
    }
    SetVectorUnitOverride(-1);
    PrepareFitThreads();
}

// A pass at these coefficients with every row built again.
PassResult FreshPass(int cycle)
{
    RecordFixture::ValuesChanged();
    return RunPass(BlockedLikelihoodPass, cycle);
}

TEST(BlockedPass, TheRowsKeptWithinAFitGiveTheBitsOfFreshRows)
{
    FitData data(RandomRows(3000, 300, 41), 1, 2, 1);
    SetRandomModel();
    const std::vector<double> beta(Coefficients, Coefficients + MaxParameters + 1);
    const PassResult fresh = FreshPass(2);

    // The first pass of a fit at zero builds the rows; the next ones, at
    // other coefficients, only read them.
    std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.0);
    FreshPass(1);
    std::copy(beta.begin(), beta.end(), Coefficients);
    const PassResult kept = RunPass(BlockedLikelihoodPass, 2);
    const PassResult keptAgain = RunPass(BlockedLikelihoodPass, 3);
    EXPECT_TRUE(SameBits(kept, fresh));
    EXPECT_TRUE(SameBits(keptAgain, fresh));

    // A record with new values, as a new data file brings them: the next
    // pass builds its own.
    RecordStore[7][2] += 1.5f;
    RecordFixture::ValuesChanged();
    std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.1);
    const PassResult first = RunPass(BlockedLikelihoodPass, 2);
    const PassResult second = RunPass(BlockedLikelihoodPass, 3);
    const PassResult otherFresh = FreshPass(2);
    EXPECT_TRUE(SameBits(first, otherFresh));
    EXPECT_TRUE(SameBits(second, otherFresh));
    ExpectSamePass("after the kept rows", 2);
}

struct FitResult {
    int16_t Cycle = 0, Code = 0;
    double LogLikelihood = 0;
    std::vector<double> Coefficients, Inverse;
};

bool SameFit(const FitResult& a, const FitResult& b)
{
    return a.Cycle == b.Cycle && a.Code == b.Code &&
           std::memcmp(&a.LogLikelihood, &b.LogLikelihood, sizeof(double)) == 0 && a.Coefficients == b.Coefficients &&
           a.Inverse.size() == b.Inverse.size() &&
           std::memcmp(a.Inverse.data(), b.Inverse.data(), a.Inverse.size() * sizeof(double)) == 0;
}

FitResult Fit(const std::vector<std::pair<int, int>>& terms)
{
    SetModel(terms);
    FitResult r;
    double score = 0;
    NewtonRaphson(r.Cycle, r.Code, r.LogLikelihood, score, nullptr);
    const int p = ParameterLayout.ParameterCount;
    r.Coefficients.assign(Coefficients + 1, Coefficients + p + 1);
    r.Inverse.assign(InformationMatrix + 1, InformationMatrix + p * (p + 1) / 2 + 1);
    return r;
}

// A fit of the menu neither takes the sums at zero of the fit before nor
// keeps its own for the next: it costs the same each time.
TEST(BlockedPass, OnlyTheFitsOfASearchKeepTheirSumsAtZeroForTheNext)
{
    FitData data(RandomRows(3000, 300, 43), 1, 2, 1);
    const std::vector<std::pair<int, int>> model = {{5, 0}, {3, 0}};
    ReleaseFitWorkArea();
    const FitResult menu = Fit(model);
    EXPECT_FALSE(ProgramPassState.Base.Valid);
    SharedFirstCycles sharing;
    const FitResult keeping = Fit(model);
    EXPECT_TRUE(ProgramPassState.Base.Valid);
    const FitResult taking = Fit(model); // its first terms' sums from the fit before
    EXPECT_TRUE(SameFit(keeping, menu));
    EXPECT_TRUE(SameFit(taking, menu));
}

// The menu takes the work area and runs the pass once in it, on a model of
// the first covariate alone, before the first fit; that fit gives the bits
// of one without: the warm-up's own model (its rows, cut and sums kept), one
// that starts with its term, and one wider than a row of the warm-up.
TEST(BlockedPass, TheWarmUpAtTheMenuLeavesTheFirstFitAsItWas)
{
    FitData data(WideRows(2000, 300, 61), 1, 2, 1);
    std::vector<std::pair<int, int>> wide;
    for (int v = 14; v >= 3; --v)
        wide.push_back({v, 0});
    const std::vector<std::vector<std::pair<int, int>>> models = {{{3, 0}}, {{3, 0}, {5, 0}}, wide};
    for (std::size_t m = 0; m < models.size(); ++m) {
        ReleaseFitWorkArea();
        const FitResult cold = Fit(models[m]);
        ReleaseFitWorkArea();
        PrepareFitWorkAreaAhead();
        EXPECT_EQ(ProgramPassState.RowTermCount, 1) << m; // the warm-up's own term
        const FitResult warm = Fit(models[m]);
        ASSERT_EQ(warm.Code, 0) << m;
        EXPECT_TRUE(SameFit(warm, cold)) << m;
    }
}

TEST(BlockedPass, TheFitsOfASearchShareColumnsWithTheBitsOfFreshOnes)
{
    FitData data(RandomRows(3000, 300, 43), 1, 2, 1);
    SharedFirstCycles sharing;
    SetFactor(8, Baseline, {0.5f, 1.5f, 2.5f});
    // A forward addition's order: each term alone, then the entered terms
    // with one candidate after the other; a factor among them, and models
    // that share no first term or are shorter than the last.
    const std::vector<std::vector<std::pair<int, int>>> models = {
        {{3, 0}}, {{8, 0}}, {{5, 0}}, {{5, 0}, {3, 0}}, {{5, 0}, {8, 0}}, {{5, 0}, {8, 0}, {3, 0}},
        {{5, 0}, {8, 0}, {4, 0}}, {{5, 0}}, {{8, 0}, {5, 0}}, {{8, 0}, {5, 0}, {7, 0}, {6, 0}}};
    std::vector<FitResult> fresh;
    for (const auto& terms : models) {
        RecordFixture::ValuesChanged();
        fresh.push_back(Fit(terms));
    }

    for (std::size_t m = 0; m < models.size(); ++m) {
        const FitResult shared = Fit(models[m]);
        ASSERT_EQ(shared.Code, 0) << m;
        EXPECT_TRUE(SameFit(shared, fresh[m])) << m;
    }
    // And with the search's continuous columns kept whole (the factor's
    // built from the records after them), from a fresh start.
    const ModelTerm candidates[] = {{}, {3, 0, Continuous}, {4, 0, Continuous}, {5, 0, Continuous},
                                    {6, 0, Continuous}, {7, 0, Continuous}, {8, 0, Factor}};
    PrepareCandidateColumns(candidates, 6);
    RecordFixture::ValuesChanged();
    PrepareCandidateColumns(candidates, 6);
    for (std::size_t m = 0; m < models.size(); ++m)
        EXPECT_TRUE(SameFit(Fit(models[m]), fresh[m])) << "kept columns " << m;

    // New values in a record: the next fit builds its own.
    // New values in a record: the next fit builds its own, also where the
    // columns kept before hold the old ones.
    RecordStore[11][4] += 3.0f;
    RecordFixture::ValuesChanged();
    const FitResult changed = Fit(models.back());
    const FitResult again = Fit(models.back());
    EXPECT_NE(changed.LogLikelihood, fresh.back().LogLikelihood);
    EXPECT_TRUE(SameFit(again, changed));
    const FitResult changedFirst = Fit(models[6]); // the changed variable first
    EXPECT_NE(changedFirst.LogLikelihood, fresh[6].LogLikelihood);
    ReleaseCandidateColumns();
    RecordFixture::ValuesChanged();
    EXPECT_TRUE(SameFit(Fit(models[6]), changedFirst));
}

// What the program itself changes between two fits, with no other call:
// a selection that moves records, new cut points of a term's variable, a
// missing value defined, another survival time. After each the next fit
// has the bits of one on rows built afresh, and its pass agrees with the
// step-by-step one, which keeps nothing.
// With shared sums at zero (a model search's fits), the sums kept from the
// fit before must be left after each change as the rows are.
void ExpectFreshAfterEachChange(bool shared)
{
    SharedFirstCycles sharing(shared);
    // Variable 9, a survival time in the opposite order, keeps the records
    // censored before the earliest time last: the risk sets span as many
    // records under either time.
    std::vector<std::vector<float>> rows = RandomRows(3000, 300, 47);
    for (auto& row : rows)
        row.push_back(row[0] >= 2.0f ? 400.0f - row[0] : 1.0f);
    FitData data(rows, 1, 2, 1);
    SetFactor(8, Baseline, {0.5f, 1.5f, 2.5f});
    const std::vector<std::pair<int, int>> model = {{3, 0}, {8, 0}, {5, 0}};
    const auto expectFresh = [&model](const char* what) {
        // The first pass at zero after the change: what it takes from the
        // fit before must still hold.
        SetModel(model);
        std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.0);
        ExpectSamePass(std::string(what) + ", at zero", 1);
        const FitResult next = Fit(model);
        ExpectSamePass(what, 2);
        RecordFixture::ValuesChanged();
        EXPECT_TRUE(SameFit(next, Fit(model))) << what;
        return next;
    };
    // The columns kept for a search stay as they were taken: after each
    // change the fits must leave them.
    const ModelTerm candidates[] = {{}, {3, 0, Continuous}, {5, 0, Continuous}, {8, 0, Factor}};
    PrepareCandidateColumns(candidates, 3);
    const FitResult before = expectFresh("the first fit");

    // Records with an odd identifier out, the rest regrouped.
    static uint8_t marks[MaxRecords + 1];
    int kept = 0;
    for (int r = 1; r <= RecordCount; ++r) {
        marks[r] = static_cast<int>(RecordValue(r, 1)) % 2 == 1 ? 1 : 0;
        kept += marks[r] == 0;
    }
    PartitionRecords(marks);
    RecordCount = static_cast<int16_t>(kept);
    RegroupRecords();
    const FitResult selected = expectFresh("a selection");
    EXPECT_NE(selected.LogLikelihood, before.LogLikelihood);

    SetFactor(8, Preceding, {1.0f, 2.0f});
    const FitResult recut = expectFresh("new cut points");
    EXPECT_NE(recut.Coefficients.size(), selected.Coefficients.size());

    MissingValue[8] = 2.0f;
    ++MissingValueGeneration[8];
    --CategoryCount[8];
    ++DesignGeneration[8];
    const FitResult coded = expectFresh("a missing value");
    EXPECT_NE(coded.Coefficients.size(), recut.Coefficients.size());
    MissingValue[8] = 0.0f;

    TimeVariable = 9;
    ++KeyVariablesGeneration;
    RegroupRecords();
    const FitResult retimed = expectFresh("another survival time");
    EXPECT_NE(retimed.LogLikelihood, coded.LogLikelihood);
    ReleaseCandidateColumns();
}

TEST(BlockedPass, FitsAfterAChangeOfTheirInputsUseFreshRows)
{
    ExpectFreshAfterEachChange(false);
}

TEST(BlockedPass, FitsSharingSumsAtZeroAfterAChangeOfTheirInputsSumThemAfresh)
{
    ExpectFreshAfterEachChange(true);
}

} // namespace
