// A small data set for the model tests: names, records and design
// definitions set directly, the coding tables filled as the reset fills them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"

// Gives each test zeroed model tables and lets it set up variables, records, designs and terms
// directly in the program's globals. Names comes before Records, because Records keeps the
// variable count it finds. Design and AddTerm then write to tables that SetUp has cleared, so
// nothing carries over from an earlier test.
class ModelTest : public ConsoleTest {
protected:
    std::unique_ptr<RecordFixture> Store;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        FillCodingMatrices();
        std::memset(CategoryCount, 0, sizeof CategoryCount);
        std::memset(Cutpoints, 0, sizeof Cutpoints);
        std::memset(ContrastKind, 0, sizeof ContrastKind);
        std::memset(MissingValue, 0, sizeof MissingValue);
        TermTable = TermTableState{};
        ParameterLayout = ParameterLayoutState{};
        TimeVariable = 0;
        CensorVariable = 0;
    }
    void TearDown() override
    {
        ConsoleTest::TearDown();
        Store.reset();
    }

    // Names variables 1..n.
    static void Names(const std::vector<std::string>& names)
    {
        VariableCount = static_cast<int16_t>(names.size());
        // Clears the whole table first, so a shorter list leaves no names from a longer one.
        for (int v = 1; v <= MaxVariables; ++v)
            VariableNames[v].clear();
        for (int v = 1; v <= VariableCount; ++v)
            VariableNames[v] = names[v - 1];
    }
    // One row per record, variable v at position v - 1.
    void Records(const std::vector<std::vector<float>>& rows)
    {
        const int16_t variables = VariableCount;
        // Destroys the old fixture before the new one is built; assignment alone would build the
        // new one first.
        Store.reset();
        Store = std::make_unique<RecordFixture>(rows);
        VariableCount = variables;
    }
    static void Design(int variable, const std::vector<float>& cuts, uint8_t kind = Baseline)
    {
        // Cuts {1, 2, 3} give 4 categories and fill Cutpoints 1 to 3; an empty list gives 1.
        CategoryCount[variable] = static_cast<uint8_t>(cuts.size() + 1);
        for (std::size_t k = 1; k <= cuts.size(); ++k)
            Cutpoints[variable][k] = cuts[k - 1];
        ContrastKind[variable] = kind;
    }
    static void AddTerm(int first, int second, uint8_t kind)
    {
        // Terms count from 1: after SetUp the first call fills Terms[1].
        ModelTerm& t = TermTable.Terms[++TermTable.TermCount];
        t.FirstVariable = static_cast<uint8_t>(first);
        t.SecondVariable = static_cast<uint8_t>(second);
        t.TermKind = kind;
    }
};
