// Registry size, for both builds: the extract of tools/registry_data.h
// (200000 records, times in days, a last event-time group of nearly a
// thousand records) loaded under --max-records, then two case selections,
// a missing code, a design variable, the cutpoint totals and a fit, all
// typed into the program's dialogues, against R's survival package
// (tools/registry_reference.R, tests/estimation/fixtures/registry.case).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"
#include "tests/estimation/reference_case.h"
#include "tests/estimation/reference_difference.h"
#include "tests/estimation/session_folder.h"
#include "tools/registry_data.h"
#include "ui/main_menu.h"

class RegistrySession : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session.Open("riskfit-registry");
        std::ofstream(Folder / "REGISTRY.DAT", std::ios::binary) << registry_data::DataText();
    }
    void TearDown() override
    {
        MaxRecordsOption = 0;
        Session.Close();
    }

    // The start-up dialogue of REGISTRY.DAT, its reports to OUT.TXT.
    static std::string StartKeys(const ReferenceCase& c)
    {
        std::string keys = "REGISTRY.DAT\r\r" + std::to_string(c.Names.size()) + "\r";
        for (const std::string& name : c.Names)
            keys += name + "\r";
        return keys + "YTIME\rSTATUS\r1\rREGISTRY\rFOUT.TXT\r";
    }

    std::string Report() const
    {
        std::ifstream in(Folder / "OUT.TXT", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The session: load, select, code, tabulate and fit, as R did.
    void ExpectTheSessionOfR();

    SessionFolder Session;
    const std::filesystem::path& Folder = Session.Folder;
};

// The numbers of a cutpoint totals line that begins with `label` (after
// its blanks), as words; empty when there is none.
inline std::vector<std::string> TotalsLine(const std::string& report, const std::string& label)
{
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first == label) {
            std::vector<std::string> rest;
            for (std::string w; words >> w;)
                rest.push_back(w);
            return rest;
        }
    }
    return {};
}

inline void RegistrySession::ExpectTheSessionOfR()
{
    const ReferenceCase c = ReadCase("registry");
    ASSERT_EQ(c.Names.size(), 12u) << "the fixture was not read whole";
    MaxRecordsOption = 1000000;
    PlatformQueueKeys(StartKeys(c) + "8\rREGION\r4\r4x" + "8\rAGE\r35\r3x" + "7\rBMI\rY" +
                      "6\rSTAGE\r4\r1\r2\r3\r1\r" + "11\rSTAGE TREAT\r" +
                      "1\rAGE SEX STAGE BMI SBP CHOL MARKER SCORE TREAT REGION\rxxxxxxxxxxxxxxxx13\rN");
    ASSERT_FALSE(DataSetSetUp()); // no stratum stop, however large the last group
    ASSERT_EQ(RecordCount, registry_data::TestRecords);
    EXPECT_NE(ScreenText().find("200000 records read"), std::string::npos) << ScreenText();
    EXPECT_GT(EventGroups.Records[GroupCount], 900); // the records withdrawn at entry
    MainMenu();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(MissingValue[6], 99.0f);
    EXPECT_EQ(CategoryCount[5], 4);

    const std::string report = Report();
    // The totals of the selected records, counts above 32767 among them.
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/estimation/fixtures/registry.case");
    int totalsLines = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, label;
        if (!(words >> key >> label) || key != "totals")
            continue;
        ++totalsLines;
        std::vector<std::string> expected;
        for (std::string w; words >> w;)
            expected.push_back(w);
        std::vector<std::string> printed = TotalsLine(report, label);
        ASSERT_EQ(printed.size(), 4u) << label << "\n" << report.substr(0, 3000);
        if (expected[0] != "SINGLE")
            expected[0] = RealText(std::stof(expected[0]), 0, 2);
        EXPECT_EQ(printed, expected) << label;
    }
    EXPECT_EQ(totalsLines, 5);

    EXPECT_NE(report.find("RECORDS IN ANALYSIS ......... " + IntegerText(c.Records, 15) + "\n"), std::string::npos)
        << report.substr(0, 4000);
    const int p = ParameterLayout.ParameterCount;
    ASSERT_EQ(p, static_cast<int>(c.Parameters.size()));
    // The report prints 4 decimals of the log-likelihoods and coefficients:
    // a relative 1e-6 holds them whatever the order of the sums.
    const auto check = [](const std::string& quantity, double ours, double theirs) {
        EXPECT_LE(Relative(ours, theirs), 1e-6) << quantity << ": " << ours << " against " << theirs;
    };
    check("loglik0", InitialLogLikelihood, c.LogLikelihood0);
    check("LR", PreviousLikelihoodRatio, c.LikelihoodRatio);
    check("loglik", InitialLogLikelihood + PreviousLikelihoodRatio / 2, c.LogLikelihood);
    for (int k = 1; k <= p; ++k) {
        const std::vector<double>& r = c.Parameters[k - 1];
        check("coef " + std::to_string(k), Coefficients[k], r[0]);
        check("se " + std::to_string(k), std::sqrt(InformationMatrix[PackedIndex(k, k)]), r[1]);
    }
    // The selections hold for good: after the fit, the records they kept.
    const std::vector<std::string> treat = TotalsLine(report, "TREAT");
    ASSERT_EQ(treat.size(), 4u);
    EXPECT_EQ(RecordCount, std::stoi(treat[1]));
}
