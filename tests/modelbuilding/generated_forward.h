// The forward addition at scale, for both builds: the data set of
// tools/forward_data.h (16000 records, 40 candidates, ten real effects
// with one-term chi-squares in the hundreds, times in days with ties), the
// order R's survival package enters them in, and the order we do; and its
// data set where every P-value underflows, with R's exact log P.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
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

// The records of a data text, as the program reads them from its file.
inline std::vector<std::vector<float>> RecordsOfText(const std::string& text, int variableCount)
{
    const std::string dataPath = ScratchReportPath() + ".DAT";
    {
        std::ofstream data(dataPath, std::ios::binary);
        data << text;
    }
    std::vector<std::vector<float>> records = ReadNumbers(dataPath, variableCount);
    std::remove(dataPath.c_str());
    return records;
}

// The entered candidates in order, as the report's step lines name them.
inline std::vector<std::string> EnteredInReport(const std::string& report)
{
    std::vector<std::string> entered;
    for (const std::string& line : LinesOf(report)) {
        const auto at = line.find(" IS ENTERED IN THE MODEL");
        if (line.rfind("STEP NUMBER ", 0) == 0 && at != std::string::npos)
            entered.push_back(line.substr(line.find(" : ") + 3, at - line.find(" : ") - 3));
    }
    return entered;
}

// Runs the forward addition of X01..X40 with the default entry criterion,
// the report to a file; the entered candidates in order, as the report's
// step lines name them.
inline std::vector<std::string> GeneratedEntryOrder()
{
    StartModelBuildingScreen();
    FitData data(RecordsOfText(forward_data::DataText(), forward_data::VariableCount), 1, 2, 1);
    for (int v = 1; v <= forward_data::VariableCount; ++v)
        VariableNames[v] = forward_data::VariableName(v);
    TermTable.TermCount = forward_data::CandidateCount;
    for (int q = 1; q <= forward_data::CandidateCount; ++q)
        TermTable.Terms[q] = ModelTerm{static_cast<uint8_t>(q + 2), 0, 0};
    ClassifyTerms();
    const std::string reportPath = ScratchReportPath();
    RunForwardAddition(reportPath);
    const std::vector<std::string> entered = EnteredInReport(TextOfFile(reportPath));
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

// The forward addition of X (1 d.f.) and G (9 categories, baseline coding)
// on the data set whose P-values all underflow: each step's rows and the
// entered candidates against tools/underflow_reference.R's, in order.
inline void ExpectRsChoiceAmongUnderflowedTails(const char* build)
{
    struct Row {
        std::string Name;
        double ChiSquare = 0;
        int DegreesOfFreedom = 0;
        double LogP = 0;
    };
    std::vector<Row> reference;
    std::vector<std::string> referenceEntered;
    {
        std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/modelbuilding/fixtures/underflow.order");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key, step;
            Row row;
            if (!(words >> key))
                continue;
            if (key == "step" && words >> step >> row.Name >> row.ChiSquare >> row.DegreesOfFreedom >> row.LogP)
                reference.push_back(row);
            else if (key == "entered" && words >> row.Name)
                referenceEntered.push_back(row.Name);
        }
    }
    ASSERT_EQ(reference.size(), 3u) << "the fixture was not read whole";

    StartModelBuildingScreen();
    FitData data(RecordsOfText(forward_data::UnderflowDataText(), forward_data::UnderflowVariableCount), 1, 2, 1);
    const char* names[] = {"", "TIME", "STATUS", "X", "G"};
    for (int v = 1; v <= forward_data::UnderflowVariableCount; ++v)
        VariableNames[v] = names[v];
    SetFactor(4, Baseline, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f});
    TermTable.TermCount = 2;
    TermTable.Terms[1] = ModelTerm{3, 0, 0};
    TermTable.Terms[2] = ModelTerm{4, 0, 0};
    ClassifyTerms();
    const std::string reportPath = ScratchReportPath();
    RunForwardAddition(reportPath);

    // The rows: name, log-likelihood, chi-square, d.f., P-value.
    std::vector<Row> rows;
    for (const std::string& line : LinesOf(TextOfFile(reportPath))) {
        std::istringstream words(line);
        Row row;
        double logLikelihood = 0, p = 0;
        std::string rest;
        if (words >> row.Name >> logLikelihood >> row.ChiSquare >> row.DegreesOfFreedom >> p && !(words >> rest) &&
            (row.Name == "X" || row.Name == "G")) {
            EXPECT_EQ(p, 0.0) << line;
            ChiSquareTail(row.ChiSquare, row.DegreesOfFreedom, row.LogP);
            rows.push_back(row);
        }
    }
    const std::vector<std::string> entered = EnteredInReport(TextOfFile(reportPath));
    std::remove(reportPath.c_str());
    EXPECT_EQ(Joined(entered), Joined(referenceEntered)) << build;
    ASSERT_EQ(rows.size(), reference.size()) << build;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(build) + " row " + std::to_string(i + 1) + " " + reference[i].Name);
        EXPECT_EQ(rows[i].Name, reference[i].Name);
        EXPECT_EQ(rows[i].DegreesOfFreedom, reference[i].DegreesOfFreedom);
        // The chi-square as printed, to 4 decimals, and its tail's logarithm.
        EXPECT_NEAR(rows[i].ChiSquare, reference[i].ChiSquare, 0.01);
        EXPECT_NEAR(rows[i].LogP, reference[i].LogP, 0.01);
        std::cout << std::setprecision(10) << build << " " << rows[i].Name << ": chi-square " << rows[i].ChiSquare << " (R "
                  << reference[i].ChiSquare << "), log P " << rows[i].LogP << " (R " << reference[i].LogP << ")\n";
    }
}
