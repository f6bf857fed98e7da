// The forward addition at scale, for both builds: the data set of
// tools/forward_data.h (16000 records, 40 candidates, ten real effects
// with one-term chi-squares in the hundreds, times in days with ties), the
// order R's survival package enters them in, and the order we do.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forward_fixture.h"
#include "console/program_parameters.h"
#include "model/model_terms.h"
#include "tests/estimation/fit_fixture.h"
#include "tools/forward_data.h"

// "entered NAME chi-square d.f. P" lines of the fixture, the names in order.
inline std::vector<std::string> ReferenceEntryOrder()
{
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/modelbuilding/fixtures/generated.order");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, name;
        if (words >> key >> name && key == "entered")
            names.push_back(name);
    }
    return names;
}

// Runs the forward addition of X01..X40 with the default entry criterion,
// the report to a file; the entered candidates in order, as the report's
// step lines name them.
inline std::vector<std::string> GeneratedEntryOrder()
{
    const std::string dataPath = ScratchReportPath() + ".DAT";
    {
        std::ofstream data(dataPath, std::ios::binary);
        data << forward_data::DataText();
    }
    StartModelBuildingScreen();
    FitData data(ReadNumbers(dataPath, forward_data::VariableCount), 1, 2, 1);
    std::remove(dataPath.c_str());
    for (int v = 1; v <= forward_data::VariableCount; ++v)
        VariableNames[v] = forward_data::VariableName(v);
    TermTable.TermCount = forward_data::CandidateCount;
    for (int q = 1; q <= forward_data::CandidateCount; ++q)
        TermTable.Terms[q] = ModelTerm{static_cast<uint8_t>(q + 2), 0, 0};
    ClassifyTerms();
    const std::string reportPath = ScratchReportPath();
    RunForwardAddition(reportPath);
    std::vector<std::string> entered;
    for (const std::string& line : LinesOf(TextOfFile(reportPath))) {
        const auto at = line.find(" IS ENTERED IN THE MODEL");
        if (line.rfind("STEP NUMBER ", 0) == 0 && at != std::string::npos)
            entered.push_back(line.substr(line.find(" : ") + 3, at - line.find(" : ") - 3));
    }
    EXPECT_EQ(static_cast<std::size_t>(TermTable.TermCount), entered.size());
    std::remove(reportPath.c_str());
    return entered;
}

inline std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

inline void ExpectRsOrderOfEntry(const char* build)
{
    const std::vector<std::string> reference = ReferenceEntryOrder();
    ASSERT_EQ(reference.size(), 12u) << "the fixture was not read whole";
    const std::vector<std::string> entered = GeneratedEntryOrder();
    EXPECT_EQ(Joined(entered), Joined(reference));
    std::cout << build << " entered: " << Joined(entered) << "\nR entered:       " << Joined(reference) << "\n";
}
