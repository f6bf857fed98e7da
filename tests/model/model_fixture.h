// A small data set for the model tests: names, records and design
// definitions set directly, the coding tables filled as the reset fills them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "ui/console.h"

class ModelTest : public ::testing::Test {
protected:
    std::vector<std::vector<float>> Values; // [r][v - 1], r from 1
    std::vector<float*> References;

    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            PlatformStartScripted("");
            started = true;
        }
        for (int a = 0; a < 256; ++a)
            ColourMap[a] = static_cast<uint8_t>(a);
        ConsoleSetWindow(25);
        ConsoleSetAttribute(NormalColour);
        ConsoleClearScreen();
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
        EXPECT_EQ(PlatformPendingKeys(), 0u) << "keys left unread";
        RecordStore = nullptr;
        RecordCount = 0;
    }

    // Names variables 1..n.
    static void Names(const std::vector<std::string>& names)
    {
        VariableCount = static_cast<int16_t>(names.size());
        for (int v = 1; v <= MaxVariables; ++v)
            VariableNames[v].clear();
        for (int v = 1; v <= VariableCount; ++v)
            VariableNames[v] = names[v - 1];
    }
    // One row per record, variable v at position v - 1.
    void Records(const std::vector<std::vector<float>>& rows)
    {
        Values.assign(rows.size() + 1, {});
        References.assign(rows.size() + 1, nullptr);
        for (std::size_t r = 1; r <= rows.size(); ++r) {
            Values[r] = rows[r - 1];
            References[r] = Values[r].data();
        }
        RecordStore = References.data();
        RecordCount = static_cast<int16_t>(rows.size());
    }
    static void Design(int variable, const std::vector<float>& cuts, uint8_t kind = Baseline)
    {
        CategoryCount[variable] = static_cast<uint8_t>(cuts.size() + 1);
        for (std::size_t k = 1; k <= cuts.size(); ++k)
            Cutpoints[variable][k] = cuts[k - 1];
        ContrastKind[variable] = kind;
    }
    static void AddTerm(int first, int second, uint8_t kind)
    {
        ModelTerm& t = TermTable.Terms[++TermTable.TermCount];
        t.FirstVariable = static_cast<uint8_t>(first);
        t.SecondVariable = static_cast<uint8_t>(second);
        t.TermKind = kind;
    }
};
