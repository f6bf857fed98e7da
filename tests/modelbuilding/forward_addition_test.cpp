// The forward addition's rules and layouts: the choice of the candidate to
// enter, the silent candidate fit, the refusals, singular candidates, the
// screen pages and the hand-checked golden screen and report.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "estimation/fit_state.h"
#include "forward_fixture.h"
#include "terminal_pushes.h"
#include "model/model_terms.h"
#include "tests/estimation/fit_fixture.h"
#include "console/program_parameters.h"
#include "console/text.h"

namespace {

struct ChoiceCase {
    const char* Name;
    std::vector<double> PValues;
    double Criterion;
    int Chosen;
    std::vector<double> LogPValues = {}; // the logarithms of the P-values where not given
};

TEST(ChooseCandidate, SelectionRules)
{
    const std::vector<ChoiceCase> cases = {
        {"one candidate below the criterion", {0.08}, 0.1, 1},
        {"the smallest wins", {0.05, 0.01, 0.03}, 0.1, 2},
        {"ties go to the earlier candidate", {0.2, 0.04, 0.04}, 0.1, 2},
        {"a P-value equal to the criterion is not entered", {0.1, 0.5}, 0.1, 0},
        {"just below the criterion is", {0.5, 0.0999999}, 0.1, 2},
        {"entered or failed candidates never", {1.0, 1.0}, 1.5, 0},
        {"a criterion of 1 still refuses 1.0", {1.0, 0.99}, 1.0, 2},
        {"a negative statistic is never entered", {0.2, -3.0, 0.05}, 0.1, 3},
        {"nor a candidate without a parameter", {-1.0, 0.3}, 0.1, 0},
        {"codes count as 1.0 whatever the criterion", {-3.0, -1.0, -2.0}, 2.0, 0},
        {"no candidates", {}, 0.1, 0},
        {"zero wins over small", {0.001, 0.0}, 0.1, 2},
        {"tiny tails are told apart", {1e-145, 4e-144, 1e-21}, 0.1, 1},
        {"among underflowed tails the smallest logarithm", {0.0, 0.0, 0.0, 1e-300}, 0.1, 2, {-760, -790, -775, -690.8}},
        // chi-squares 1527.17 on 8 d.f. and 1509.08 on 1 d.f.: the second has the smaller P
        {"many degrees of freedom and the larger chi-square lose", {0.0, 0.0}, 0.1, 2, {-745.46, -758.43}},
        {"then the earlier of equal logarithms", {0.0, 0.0}, 0.1, 1, {-800, -800}},
        {"subnormal tails by their logarithms too", {4e-320, 0.0, 5e-321}, 0.1, 3, {-735.8, -735.0, -737.9}},
        {"the logarithm decides only below the normal doubles", {1e-300, 0.0}, 0.1, 2, {-690.8, -900}},
        {"an underflowed tail wins over a normal one", {0.0, 1e-300}, 0.1, 1, {-710, -690.8}},
    };
    for (const ChoiceCase& c : cases) {
        std::vector<double> p = {99.0}; // [0] is not looked at
        p.insert(p.end(), c.PValues.begin(), c.PValues.end());
        std::vector<double> logP = {99.0};
        logP.insert(logP.end(), c.LogPValues.begin(), c.LogPValues.end());
        for (std::size_t q = logP.size(); q < p.size(); ++q)
            logP.push_back(p[q] > 0.0 ? std::log(p[q]) : 0.0);
        EXPECT_EQ(ChooseCandidate(p.data(), logP.data(), static_cast<int>(c.PValues.size()), c.Criterion), c.Chosen)
            << c.Name;
    }
}

TEST(FitCandidate, SilentFitsWriteNothing)
{
    StartModelBuildingScreen();
    auto data = Kidney();
    // A screen full of text, the WAIT marker among it: nothing may change.
    for (int row = 1; row <= 25; ++row)
        WriteAt(std::string(79, static_cast<char>('A' + row % 26)), 1, row);
    ShowWait(true);
    ConsoleGotoXY(7, 9);
    const std::string before = ScreenText();
    for (const std::vector<std::pair<int, int>>& model :
         {std::vector<std::pair<int, int>>{{5, 0}}, {{4, 0}, {5, 0}}, {{5, 0}, {5, 0}}}) {
        SetModel(model);
        double logLikelihood = 0;
        int16_t cycles = 0;
        bool failed = false;
        FitCandidate(logLikelihood, cycles, failed, false);
        EXPECT_EQ(failed, model.size() == 2 && model[0] == model[1]);
        EXPECT_EQ(ScreenText(), before);
        EXPECT_EQ(ConsoleWhereX(), 7);
        EXPECT_EQ(ConsoleWhereY(), 9);
    }
    // Unlike the menu's fit it leaves the tests of added terms alone.
    PreviousParameterCount = 7;
    PreviousLikelihoodRatio = 3.5;
    double logLikelihood = 0;
    int16_t cycles = 0;
    bool failed = false;
    FitCandidate(logLikelihood, cycles, failed, false);
    EXPECT_EQ(PreviousParameterCount, 7);
    EXPECT_EQ(PreviousLikelihoodRatio, 3.5);
}

TEST(ForwardAddition, InteractionTermsAreRefusedBeforeAnyFit)
{
    StartModelBuildingScreen();
    auto data = Kidney();
    Candidates({{4, 0}, {4, 5}});
    const std::string path = ScratchReportPath();
    const long beeps = ToneCount();
    EXPECT_EQ(RunForwardAddition(path), 1); // the key after the message
    EXPECT_EQ(ToneCount() - beeps, 1);
    EXPECT_EQ(ScreenRowText(24).substr(0, 44), "No interaction terms allowed for this mode. ");
    EXPECT_EQ(TextOfFile(path), "");
    EXPECT_EQ(TermTable.TermCount, 0) << "the refused list must not stay as a model to extend";
}

TEST(ForwardAddition, SingularCandidateIsTriedAtEveryStep)
{
    StartModelBuildingScreen();
    std::vector<std::vector<float>> rows = ReadNumbers(std::string(RISKFIT_SOURCE_DIR) + "/examples/KIDNEY.DAT", 6);
    for (auto& row : rows)
        row.push_back(2.0f); // CONST: no variation
    FitData data(rows, 2, 3, 1);
    const char* names[] = {"ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE", "CONST"};
    for (int v = 1; v <= 7; ++v)
        VariableNames[v] = names[v - 1];
    Candidates({{7, 0}, {5, 0}, {4, 0}});
    ProgramParameters.EntryCriterion = 0.9;
    const std::string path = ScratchReportPath();
    RunForwardAddition(path);
    const std::string report = TextOfFile(path);
    const std::string singular = "\n               CONST   ERROR : SINGULAR MATRIX";
    int found = 0;
    for (auto at = report.find(singular); at != std::string::npos; at = report.find(singular, at + 1))
        ++found;
    EXPECT_EQ(found, 3) << report; // steps 0, 1 and 2
    ASSERT_EQ(TermTable.TermCount, 2);
    EXPECT_EQ(TermTable.Terms[1].FirstVariable, 5);
    EXPECT_EQ(TermTable.Terms[2].FirstVariable, 4);
    EXPECT_NE(report.find("TIME USED IS "), std::string::npos);
}

TEST(ForwardAddition, NothingBelowTheCriterionEndsAfterTheUnivariateTable)
{
    StartModelBuildingScreen();
    auto data = Kidney();
    Candidates({{4, 0}, {6, 0}});
    TermTable.AddingTerms = 1;
    PreviousLikelihoodRatio = 2.25;
    const std::string path = ScratchReportPath();
    EXPECT_EQ(RunForwardAddition(path), 1); // the pause before the menu comes back
    const std::string report = TextOfFile(path);
    EXPECT_EQ(report.find("IS ENTERED"), std::string::npos);
    EXPECT_NE(report.find("0.8483\n\nTIME USED IS "), std::string::npos) << report;
    EXPECT_EQ(TermTable.TermCount, 0);
    EXPECT_EQ(PreviousLikelihoodRatio, 2.25);
    // The screen is left as it was written, the MORE marker on row 1.
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), "     MORE    ");
}

TEST(ForwardAddition, CandidateWithoutParametersIsNeverEntered)
{
    // SEX as a design variable of two categories whose top one became its
    // missing code: no dummy left, so its rows show d.f. 0 and the code
    // -1.0000, whatever the criterion, and it never enters.
    StartModelBuildingScreen();
    auto data = Kidney();
    SetFactor(5, Baseline, {1});
    MissingValue[5] = 2.0f;
    CategoryCount[5] = 1;
    Candidates({{5, 0}, {6, 0}});
    ProgramParameters.EntryCriterion = 0.99;
    const std::string path = ScratchReportPath();
    RunForwardAddition(path);
    const std::string report = TextOfFile(path);
    EXPECT_NE(report.find("                 SEX"), std::string::npos) << report;
    EXPECT_EQ(report.find("SEX IS ENTERED"), std::string::npos) << report;
    EXPECT_NE(report.find("       0        -1.0000"), std::string::npos) << report;
    for (int t = 1; t <= TermTable.TermCount; ++t)
        EXPECT_NE(TermTable.Terms[t].FirstVariable, 5);
    MissingValue[5] = 0.0f;
}

TEST(ForwardAddition, IterationLimitIsAnnouncedInTheReportFit)
{
    // With a limit of 1 every fit ends at the zero coefficients (chi-square
    // 0, P-value 1.0): nothing is entered. With 2 SEX is.
    for (int limit : {1, 2}) {
        StartModelBuildingScreen();
        auto data = Kidney();
        Candidates({{5, 0}});
        ProgramParameters.IterationLimit = static_cast<int16_t>(limit);
        const std::string path = ScratchReportPath();
        RunForwardAddition(path);
        const std::string report = TextOfFile(path);
        if (limit == 1) {
            EXPECT_NE(report.find("  -188.1551         0.0000       1         1.0000\n"), std::string::npos) << report;
            EXPECT_EQ(report.find("IS ENTERED"), std::string::npos);
            continue;
        }
        EXPECT_NE(report.find("IS ENTERED IN THE MODEL\nNO CONVERGENCE AFTER 2 ITERATIONS.\n\n\n    CUTPOINT"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("LOG-LIKELIHOOD (CYCLE  2) =    "), std::string::npos);
    }
}

// Kidney, AGE SEX DISEASE with DISEASE a design variable and the
// criterion 0.5: SEX, then DISEASE enter; the golden files were laid out by
// hand from the column widths and texts of the forward addition and the
// condensed report (numbers as in tests/modelbuilding/fixtures/kidney.forward).
struct GoldenRun {
    std::string Screen, Report;
    int Keys = 0;
};

// The run of the candidates in the TermTable on the records loaded, at the
// fixed clock that StartGoldenRun set.
GoldenRun FinishGoldenRun()
{
    PageNumber = 1; // past the title page
    const std::string path = ScratchReportPath();
    GoldenRun run;
    run.Keys = RunForwardAddition(path);
    run.Screen = ScreenText();
    run.Report = TextOfFile(path);
    SetFixedClock(ClockReading{0, 0, 0, 0, 0, 0, 0});
    return run;
}

void StartGoldenRun(int screenRows)
{
    StartModelBuildingScreen(screenRows);
    SetFixedClock(ClockReading{1990, 3, 15, 9, 5, 3, 7});
}

GoldenRun RunGolden(int screenRows)
{
    StartGoldenRun(screenRows);
    auto data = Kidney();
    SetFactor(6, Baseline, {1, 2, 3});
    Candidates({{4, 0}, {5, 0}, {6, 0}});
    ProgramParameters.EntryCriterion = 0.5;
    return FinishGoldenRun();
}

std::string Golden(const char* name)
{
    return TextOfFile(std::string(RISKFIT_SOURCE_DIR) + "/tests/modelbuilding/golden/" + name);
}

TEST(ForwardAddition, GoldenScreenAndReport)
{
    const GoldenRun run = RunGolden(25);
    EXPECT_EQ(run.Report, Golden("forward_report.txt"));
    EXPECT_EQ(run.Keys, 4); // three full screens, and the end
}

// The comparisons of a step side by side on 2 and 4 threads, and one after
// the other on one: the same report and screen, to the last digit, and the
// program's fit state left by the last comparison as one thread leaves it.
TEST(ForwardAddition, TheSameOnAnyNumberOfThreads)
{
    SetPassThreads(1);
    const GoldenRun one = RunGolden(25);
    const std::vector<double> coefficients(Coefficients, Coefficients + MaxParameters + 1);
    const std::vector<double> inverse(InformationMatrix, InformationMatrix + PackedSize + 1);
    for (int threads : {2, 4}) {
        SetPassThreads(threads);
        const GoldenRun many = RunGolden(25);
        EXPECT_EQ(many.Report, one.Report) << threads;
        EXPECT_EQ(many.Screen, one.Screen) << threads;
        EXPECT_EQ(many.Keys, one.Keys) << threads;
        EXPECT_EQ(std::vector<double>(Coefficients, Coefficients + MaxParameters + 1), coefficients) << threads;
        EXPECT_EQ(std::vector<double>(InformationMatrix, InformationMatrix + PackedSize + 1), inverse) << threads;
    }
    // Without the memory for the side-by-side fits' work areas: one after
    // the other on the program's own fit, the same again.
    SetPassThreads(4);
    SetFreeMemoryOverride(1);
    const GoldenRun crowded = RunGolden(25);
    SetFreeMemoryOverride(-1);
    EXPECT_EQ(crowded.Report, one.Report);
    EXPECT_EQ(crowded.Screen, one.Screen);
    SetPassThreads(0);
    EXPECT_EQ(one.Report, Golden("forward_report.txt"));
}

// Twelve covariates of real effects that all enter: the models widen past
// the 8 parameters of a design row's first width, so the side fits' work
// areas move to a wider block in the middle of the search, and their rows
// are built again there.
GoldenRun RunWidening()
{
    StartGoldenRun(25);
    constexpr int Covariates = 12;
    uint64_t state = 20270103;
    const auto uniform = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 3000; ++i) {
        std::vector<float> row(Covariates + 2);
        double eta = 0.0;
        for (int j = 0; j < Covariates; ++j) {
            row[j + 2] = static_cast<float>(std::round(uniform() * 2000.0) / 1000.0);
            eta += (j % 2 != 0 ? 0.6 : -0.5) * row[j + 2];
        }
        row[0] = static_cast<float>(std::round(-std::log(uniform()) * std::exp(-eta) * 1000.0));
        row[1] = uniform() < 0.8 ? 1.0f : 0.0f;
        rows.push_back(row);
    }
    FitData data(rows, 1, 2, 1);
    std::vector<std::pair<int, int>> terms;
    for (int j = 0; j < Covariates; ++j)
        terms.push_back({j + 3, 0});
    Candidates(terms);
    ProgramParameters.EntryCriterion = 0.9999;
    return FinishGoldenRun();
}

TEST(ForwardAddition, ModelsWideningOnSideFitsGiveTheNumbersOfOneThread)
{
    SetPassThreads(1);
    const GoldenRun one = RunWidening();
    EXPECT_NE(one.Report.find("STEP NUMBER 12 : "), std::string::npos) << one.Report;
    for (int threads : {2, 5}) {
        SetPassThreads(threads);
        const GoldenRun many = RunWidening();
        EXPECT_EQ(many.Report, one.Report) << threads;
        EXPECT_EQ(many.Screen, one.Screen) << threads;
    }
    SetPassThreads(0);
}

// On a terminal each row shows as soon as it is written, one after the
// other and side by side.
TEST(ForwardAdditionOnATerminal, RowsShowAsTheyAreWritten)
{
    terminal_pushes::ExpectRowsShownAsWritten(1);
}

TEST(ForwardAdditionOnATerminal, RowsFittedSideBySideShowAsTheyAreWritten)
{
    terminal_pushes::ExpectRowsShownAsWritten(4);
}

} // namespace
