// Fits whose design variables, missing codes and case selections are typed
// into the program's own dialogues, from the data dialogue at start-up
// through the main menu to the fit and its report file, against R's
// survival package (the dialogue_* cases of tools/cox_reference.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "reference_case.h"
#include "reference_difference.h"
#include "session_folder.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"
#include "ui/main_menu.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"

namespace {

struct DialogueCase {
    const char* Name;      // the case file
    const char* Dialogues; // main-menu items and their answers, before the fit
    const char* Model;
};

std::ostream& operator<<(std::ostream& os, const DialogueCase& c) { return os << c.Name; }

const DialogueCase Cases[] = {
    {"dialogue_baseline", "6\rDISEASE\r4\r1\r2\r3\r1\r", "AGE DISEASE"},
    {"dialogue_preceding", "6\rAGE\r3\r30\r45\r2\r", "AGE SEX"},
    {"dialogue_factor_by_factor", "6\rSEX\r2\r1\r1DISEASE\r4\r1\r2\r3\r2\r", "AGE SEX*DISEASE"},
    // The top category of T5 holds the code 99 alone until the code is declared.
    {"dialogue_top_category_code", "6\rT5\r4\r1\r2\r3.1\r2\r7\rT5\rY", "AGE T5"},
    {"dialogue_codes_on_interaction", "7\rECOG\rY7\rWTLOSS\rY", "AGE SEX ECOG*WTLOSS"},
    {"dialogue_factor_codes_on_interaction", "6\rECOG\r4\r0\r1\r2\r1\r7\rECOG\rY7\rWTLOSS\rY",
     "AGE ECOG*WTLOSS WTLOSS"},
    {"dialogue_two_selections", "8\rAGE\r25\r3x8\rDISEASE\r4\r2x", "AGE SEX"},
    {"dialogue_selections_and_code", "8\rSEX\r1\r1x8\rFUTIME\r30\r6x7\rTXTIME\rY6\rTRT\r2\r1\r1\r", "TRT CR TXTIME"},
};

// The start-up dialogue for the case's data file, reports to OUT.TXT.
std::string StartKeys(const ReferenceCase& c, const std::string& file)
{
    std::string keys = file + "\r\r" + std::to_string(c.Names.size()) + "\r";
    for (const std::string& name : c.Names)
        keys += name + "\r";
    keys += "Y" + c.Names[c.Time - 1] + "\r" + c.Names[c.Censor - 1] + "\r" + RealText(c.Response, 0, 0) +
            "\rREFERENCE\rFOUT.TXT\r";
    return keys;
}


double& Largest()
{
    static double largest = 0;
    return largest;
}

class DialogueFit : public ::testing::TestWithParam<DialogueCase> {
public:
    static void TearDownTestSuite()
    {
        std::printf("largest relative difference from R of the fits set up through the dialogues: %.3g\n",
                    Largest());
    }

protected:
    void SetUp() override { Session.Open("riskfit-dialogue"); }
    void TearDown() override
    {
        MaxRecordsOption = 0;
        Session.Close();
    }
    // The case's dialogues, its fit and the fit's report, against R's.
    void ExpectTheFitOfR();
    SessionFolder Session;
    const std::filesystem::path& Folder = Session.Folder;
};

void DialogueFit::ExpectTheFitOfR()
{
    const DialogueCase& run = GetParam();
    const ReferenceCase c = ReadCase(run.Name);
    ASSERT_FALSE(c.Terms.empty());
    const std::filesystem::path data(c.DataPath);
    std::filesystem::copy_file(data, Folder / data.filename());

    // Screen pages of the fit take a key each; spare keys are ignored by
    // the menu's number field.
    PlatformQueueKeys(StartKeys(c, data.filename().string()) + run.Dialogues + "1\r" + run.Model +
                      "\rxxxxxxxxxx13\rN");
    ASSERT_FALSE(DataSetSetUp());
    MainMenu();
    EXPECT_EQ(PlatformPendingKeys(), 0u);

    // What the dialogues left is what R was given.
    for (const auto& [v, code] : c.MissingCodes)
        EXPECT_EQ(MissingValue[v], code) << c.Names[v - 1];
    for (const auto& [v, values] : c.Factors) {
        EXPECT_EQ(ContrastKind[v], values[0]) << c.Names[v - 1];
        ASSERT_EQ(CategoryCount[v], values.size()) << c.Names[v - 1];
        for (std::size_t k = 1; k < values.size(); ++k)
            EXPECT_EQ(Cutpoints[v][k], values[k]) << c.Names[v - 1] << " cut point " << k;
    }
    ASSERT_EQ(TermTable.TermCount, static_cast<int>(c.Terms.size()));
    for (int t = 1; t <= TermTable.TermCount; ++t) {
        EXPECT_EQ(TermTable.Terms[t].FirstVariable, c.Terms[t - 1].first) << t;
        EXPECT_EQ(TermTable.Terms[t].SecondVariable, c.Terms[t - 1].second) << t;
    }

    std::ifstream in(Folder / "OUT.TXT", std::ios::binary);
    std::ostringstream report;
    report << in.rdbuf();
    EXPECT_NE(report.str().find("RECORDS IN ANALYSIS ......... " + IntegerText(c.Records, 15) + "\n"),
              std::string::npos)
        << report.str();

    const int p = ParameterLayout.ParameterCount;
    ASSERT_EQ(p, static_cast<int>(c.Parameters.size()));
    const auto check = [&](const std::string& quantity, double ours, double theirs) {
        const double d = Relative(ours, theirs);
        Largest() = std::max(Largest(), d);
        EXPECT_LE(d, 1e-6) << quantity << ": " << ours << " against " << theirs;
    };
    check("loglik0", InitialLogLikelihood, c.LogLikelihood0);
    check("LR", PreviousLikelihoodRatio, c.LikelihoodRatio);
    check("loglik", InitialLogLikelihood + PreviousLikelihoodRatio / 2, c.LogLikelihood);
    for (int k = 1; k <= p; ++k) {
        const std::vector<double>& r = c.Parameters[k - 1];
        const double se = std::sqrt(InformationMatrix[PackedIndex(k, k)]);
        check("coef " + std::to_string(k), Coefficients[k], r[0]);
        check("se " + std::to_string(k), se, r[1]);
        check("exp(coef) " + std::to_string(k), std::exp(Coefficients[k]), r[4]);
    }
}

TEST_P(DialogueFit, AgreesWithCoxph)
{
    ExpectTheFitOfR();
}

// --max-records within the old limits: another sort of the tied records, the
// same numbers to the last printed digit.
TEST_P(DialogueFit, AgreesWithCoxphUnderMaxRecords)
{
    MaxRecordsOption = MaxRecords;
    ExpectTheFitOfR();
}

INSTANTIATE_TEST_SUITE_P(Dialogues, DialogueFit, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<DialogueCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
