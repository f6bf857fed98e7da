// Test data for the fits: a RecordStore built from rows or from a numeric
// data file, ordered and grouped as the set-up does, the design definitions
// and a model put straight into the TermTable and laid out.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/program_parameters.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "startup/startup.h"
#include "tests/common/record_fixture.h"

// Rows of variableCount values each; time, censor and response as the key
// variables. The state is reset first (defaults, coding tables); the
// records are ordered and grouped as the set-up does.
struct FitData {
    RecordFixture Store;

    FitData(const std::vector<std::vector<float>>& rows, int time, int censor, float response)
        : Store(AfterReset(rows))
    {
        for (int v = 1; v <= VariableCount; ++v)
            VariableNames[v] = "V" + std::to_string(v);
        TimeVariable = static_cast<int16_t>(time);
        CensorVariable = static_cast<int16_t>(censor);
        ResponseValue = response;
        Store.OrderAndGroup();
    }

private:
    static const std::vector<std::vector<float>>& AfterReset(const std::vector<std::vector<float>>& rows)
    {
        ResetState(true);
        return rows;
    }
};

// The numbers of a data file, variableCount to a record; records whose
// variable `exclude.first` equals `exclude.second` are left out.
inline std::vector<std::vector<float>> ReadNumbers(const std::string& path, int variableCount,
                                                   std::pair<int, float> exclude = {0, 0.0f})
{
    std::ifstream in(path);
    std::vector<std::vector<float>> rows;
    std::vector<float> row;
    std::string word;
    while (in >> word) {
        row.push_back(static_cast<float>(std::strtod(word.c_str(), nullptr)));
        if (static_cast<int>(row.size()) == variableCount) {
            if (exclude.first == 0 || row[exclude.first - 1] != exclude.second)
                rows.push_back(row);
            row.clear();
        }
    }
    return rows;
}

// Declares variable v a design variable with the given cut points.
inline void SetFactor(int v, int contrast, const std::vector<float>& cuts)
{
    ++DesignGeneration[v];
    CategoryCount[v] = static_cast<uint8_t>(cuts.size() + 1);
    ContrastKind[v] = static_cast<uint8_t>(contrast);
    for (std::size_t k = 0; k < cuts.size(); ++k)
        Cutpoints[v][k + 1] = cuts[k];
}

// Terms as (first, second) variable pairs, second 0 for none, classified
// and laid out as a typed model is.
inline void SetModel(const std::vector<std::pair<int, int>>& terms)
{
    TermTable.TermCount = static_cast<int16_t>(terms.size());
    for (std::size_t t = 0; t < terms.size(); ++t) {
        ModelTerm& term = TermTable.Terms[t + 1];
        term.FirstVariable = static_cast<uint8_t>(terms[t].first);
        term.SecondVariable = static_cast<uint8_t>(terms[t].second);
    }
    ClassifyTerms();
    ParameterLayout.ParameterCount = CountParameters();
    LayOutParameters();
}
