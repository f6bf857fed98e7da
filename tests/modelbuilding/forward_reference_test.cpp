// Forward additions against R: every comparison row as printed, and the
// order of entry, equal to tools/forward_reference.R's selection with
// coxph(ties = "breslow").
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/fit_state.h"
#include "forward_fixture.h"
#include "model/model_terms.h"
#include "generated_forward.h"
#include "tests/estimation/fit_fixture.h"
#include "tests/estimation/reference_case.h"
#include "console/program_parameters.h"
#include "console/text.h"

namespace {

// Candidate is a 1-based position in ForwardCase::Candidates, not a variable number. On a singular
// row the figures stay at zero, since the fixture gives none.
struct ReferenceRow {
    int Candidate = 0;
    bool Singular = false;
    double LogLikelihood = 0, ChiSquare = 0, PValue = 0;
    int DegreesOfFreedom = 0;
};

// Entered counts like ReferenceRow::Candidate, from 1 within the candidate list, which leaves 0
// free to mean that no term entered.
struct ReferenceStep {
    std::vector<ReferenceRow> Rows;
    int Entered = 0; // 0: the run ends after these rows
};

// The data, design and codes as in the reference fits; then the criterion,
// the candidates and R's steps.
struct ForwardCase : ReferenceCase {
    double Criterion = 0;
    std::vector<int> Candidates;
    std::vector<ReferenceStep> Steps;
};

// Reads the file twice: ReadCaseFile fills the inherited part, then this loop picks out the
// forward keys and passes over lines with other keys.
ForwardCase ReadForwardCase(const std::string& name)
{
    const std::string path = std::string(RISKFIT_SOURCE_DIR) + "/tests/modelbuilding/fixtures/" + name + ".forward";
    ForwardCase c;
    // Assigning through the base reference replaces just the ReferenceCase part; the forward
    // members keep their defaults until the loop below.
    static_cast<ReferenceCase&>(c) = ReadCaseFile(path);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "criterion")
            words >> c.Criterion;
        else if (key == "candidate") {
            int v = 0;
            words >> v;
            c.Candidates.push_back(v);
        } else if (key == "step")
            c.Steps.emplace_back();
        else if (key == "row" || key == "singular") {
            ReferenceRow row;
            words >> row.Candidate;
            row.Singular = key == "singular";
            if (!row.Singular)
                words >> row.LogLikelihood >> row.ChiSquare >> row.DegreesOfFreedom >> row.PValue;
            // Rows attach to the latest step, so a "step" line has to come before its "row",
            // "singular" and "entered" lines; back() on an empty vector is undefined.
            c.Steps.back().Rows.push_back(row);
        } else if (key == "entered")
            words >> c.Steps.back().Entered;
    }
    return c;
}

// Builds the line the report should hold, to be compared character by character. The widths 20 +
// 20 + 15 + 8 + 15 make the 78 columns by which ReportedRows recognises a row.
std::string PrintedRow(const ForwardCase& c, const ReferenceRow& row)
{
    // Two 1-based lookups: with candidates 4, 5, 6, row.Candidate 2 gives Candidates[1] = 5, and
    // so the name Names[4].
    const std::string name = RightAligned(c.Names[c.Candidates[row.Candidate - 1] - 1], 20);
    if (row.Singular)
        return name + "   ERROR : SINGULAR MATRIX";
    return name + RealText(row.LogLikelihood, 20, 4) + RealText(row.ChiSquare, 15, 4) +
           IntegerText(row.DegreesOfFreedom, 8) + RealText(row.PValue, 15, 4);
}

// After the FitData: names, codes, design variables, candidates, criterion.
void SetUpCase(const ForwardCase& c)
{
    for (std::size_t v = 0; v < c.Names.size(); ++v)
        VariableNames[v + 1] = c.Names[v];
    for (const auto& code : c.MissingCodes)
        MissingValue[code.first] = code.second;
    // The first number of a factor is its coding and the rest are passed on as floats, so the list
    // must not be empty.
    for (const auto& factor : c.Factors)
        SetFactor(factor.first, static_cast<int>(factor.second[0]),
                  std::vector<float>(factor.second.begin() + 1, factor.second.end()));
    TermTable.TermCount = static_cast<int16_t>(c.Candidates.size());
    // The term table is filled from slot 1. A candidate is a single variable here, with the other
    // two fields zero, and its number must fit in 8 bits.
    for (std::size_t q = 0; q < c.Candidates.size(); ++q)
        TermTable.Terms[q + 1] = ModelTerm{static_cast<uint8_t>(c.Candidates[q]), 0, 0};
    ClassifyTerms();
    ProgramParameters.EntryCriterion = c.Criterion;
}

// The comparison rows of the report, step by step: a step begins at each
// table heading.
std::vector<std::vector<std::string>> ReportedRows(const std::string& report, const ForwardCase& c)
{
    std::vector<std::vector<std::string>> steps;
    for (const std::string& line : LinesOf(report)) {
        // A heading printed twice within one step would count as two steps and fail the size check
        // in the test.
        if (line.find("VARIABLE      LOG-LIKELIHOOD") != std::string::npos) {
            steps.emplace_back();
            continue;
        }
        if (steps.empty() || line.size() < 20)
            continue;
        // A candidate's name in the first 20 columns is not enough, as other lines may start the
        // same way; the line must also have the full row width or carry the singular-matrix error.
        for (int v : c.Candidates)
            if (line.substr(0, 20) == RightAligned(c.Names[v - 1], 20) &&
                (line.size() == 78 || line.find("ERROR") != std::string::npos))
                steps.back().push_back(line);
    }
    return steps;
}

class ForwardReference : public ::testing::TestWithParam<const char*> {};

TEST_P(ForwardReference, RowsAndOrderOfEntryAreRs)
{
    StartModelBuildingScreen();
    const ForwardCase c = ReadForwardCase(GetParam());
    // Without this, a fixture with no step lines would leave the loops below nothing to compare.
    ASSERT_FALSE(c.Steps.empty()) << GetParam();
    FitData data(ReadNumbers(c.DataPath, static_cast<int>(c.Names.size())), c.Time, c.Censor, c.Response);
    SetUpCase(c);

    const std::string path = ScratchReportPath();
    RunForwardAddition(path);
    const std::string report = TextOfFile(path);
    const auto reported = ReportedRows(report, c);

    // Fatal on a mismatch, because the loop indexes reported by the reference's step number.
    ASSERT_EQ(reported.size(), c.Steps.size()) << report;
    std::vector<int> entered;
    for (std::size_t s = 0; s < c.Steps.size(); ++s) {
        const ReferenceStep& step = c.Steps[s];
        ASSERT_EQ(reported[s].size(), step.Rows.size()) << "step " << s << "\n" << report;
        for (std::size_t r = 0; r < step.Rows.size(); ++r)
            EXPECT_EQ(reported[s][r], PrintedRow(c, step.Rows[r])) << "step " << s;
        if (step.Entered != 0) {
            const std::string name = c.Names[c.Candidates[step.Entered - 1] - 1];
            // Steps are numbered from 1 in the report, so s = 0 looks for "STEP NUMBER 1". The
            // text around the name keeps a longer name from matching.
            EXPECT_NE(report.find("STEP NUMBER " + std::to_string(s + 1) + " : " + name + " IS ENTERED IN THE MODEL\n"),
                      std::string::npos)
                << report;
            entered.push_back(c.Candidates[step.Entered - 1]);
        }
    }
    // The entered terms stay as the current model, in their order of entry.
    ASSERT_EQ(TermTable.TermCount, static_cast<int>(entered.size()));
    for (std::size_t t = 0; t < entered.size(); ++t)
        EXPECT_EQ(TermTable.Terms[t + 1].FirstVariable, entered[t]);
}

// The unrounded log-likelihoods of the same fits, to see how far from R
// the candidate fit lands.
TEST_P(ForwardReference, CandidateFitsMeetRsLogLikelihoods)
{
    StartModelBuildingScreen();
    const ForwardCase c = ReadForwardCase(GetParam());
    FitData data(ReadNumbers(c.DataPath, static_cast<int>(c.Names.size())), c.Time, c.Censor, c.Response);
    SetUpCase(c);
    // PrepareFit changes RecordCount; the value it returns is put back at the end of the test.
    const int16_t saved = PrepareFit();
    EXPECT_EQ(RecordCount, c.Records);
    // Copied out because the loop below overwrites the table from slot 1 with the model of the
    // moment.
    const std::vector<ModelTerm> candidates(TermTable.Terms + 1, TermTable.Terms + 1 + c.Candidates.size());

    double largest = 0;
    std::vector<ModelTerm> accepted;
    for (const ReferenceStep& step : c.Steps) {
        for (const ReferenceRow& row : step.Rows) {
            // Each row is fitted as the terms entered so far plus its own candidate: after one
            // entry, a row's model has two terms, in slots 1 and 2.
            std::vector<ModelTerm> model = accepted;
            model.push_back(candidates[row.Candidate - 1]);
            TermTable.TermCount = static_cast<int16_t>(model.size());
            for (std::size_t t = 0; t < model.size(); ++t)
                TermTable.Terms[t + 1] = model[t];
            // The count depends on the terms just stored, and is set before the parameters are
            // laid out.
            ParameterLayout.ParameterCount = CountParameters();
            LayOutParameters();
            double logLikelihood = 0;
            int16_t cycles = 0;
            bool failed = true;
            FitCandidate(logLikelihood, cycles, failed, false);
            // Singularity must agree with R too; a singular row has no log-likelihood to compare.
            ASSERT_EQ(failed, row.Singular);
            if (!failed) {
                EXPECT_NEAR(logLikelihood, row.LogLikelihood, 1e-6);
                largest = std::fmax(largest, std::fabs(logLikelihood - row.LogLikelihood));
            }
        }
        // The model grows by R's choice, not the program's, so a different selection cannot upset
        // the later comparisons.
        if (step.Entered != 0)
            accepted.push_back(candidates[step.Entered - 1]);
    }
    RecordCount = saved;
    RecordProperty("largest_loglik_difference", std::to_string(largest));
    std::printf("%s: largest log-likelihood difference from R %.3g\n", GetParam(), largest);
}

// The values are fixture names: "kidney" reads fixtures/kidney.forward.
INSTANTIATE_TEST_SUITE_P(DataSets, ForwardReference, ::testing::Values("kidney", "lung_codes", "veteran"));

} // namespace

// 16000 records, ten real effects among 40 candidates: R's order of entry.
TEST(ForwardAtScale, EntersRsTermsInRsOrder)
{
    // The argument just labels the printed output. The names are compared as one joined string, so
    // a missing, extra or misplaced term fails.
    ExpectRsOrderOfEntry("riskfit");
}

// Both one-term P-values underflow: the 1-d.f. term, whose true P is the
// smaller, enters before the 9-category design variable of the larger
// chi-square.
TEST(ForwardAtScale, AmongUnderflowedPValuesTheSmallestTrueOneEnters)
{
    // The printed P-values must all be 0 here, so the tails are compared with R's through their
    // logarithms, to within 0.01.
    ExpectRsChoiceAmongUnderflowedTails("riskfit");
}
