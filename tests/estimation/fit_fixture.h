// Test data for the fits: a RecordStore built from rows or from a numeric
// data file, ordered and grouped as the set-up does, and a model set up
// directly in the TermTable, the design definitions and the parameter count.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "startup/startup.h"
#include "ui/program_parameters.h"

struct FitData {
    std::vector<std::vector<float>> Values; // [r][v - 1], r from 1
    std::vector<float*> References;
    std::vector<uint8_t> Flags;
    std::vector<int16_t> Events, Records;

    // Rows of variableCount values each; time, censor and response as the
    // key variables. The state is reset first (defaults, coding tables).
    FitData(const std::vector<std::vector<float>>& rows, int time, int censor, float response)
    {
        ResetState(true);
        const int n = static_cast<int>(rows.size());
        VariableCount = rows.empty() ? 4 : static_cast<int16_t>(rows[0].size());
        for (int v = 1; v <= VariableCount; ++v)
            VariableNames[v] = "V" + std::to_string(v);
        Values.assign(n + 1, std::vector<float>(VariableCount, 0.0f));
        for (int r = 1; r <= n; ++r)
            Values[r] = rows[r - 1];
        References.assign(n + 1, nullptr);
        for (int r = 1; r <= n; ++r)
            References[r] = Values[r].data();
        Flags.assign(n + 1, 0);
        Events.assign(n + 1, 0);
        Records.assign(n + 1, 0);
        RecordStore = References.data();
        EventFlags = Flags.data();
        EventGroups.Events = Events.data();
        EventGroups.Records = Records.data();
        RecordCapacity = static_cast<uint16_t>(n);
        RecordCount = static_cast<int16_t>(n);
        TimeVariable = static_cast<int16_t>(time);
        CensorVariable = static_cast<int16_t>(censor);
        ResponseValue = response;
        SortByTime();
        SetEventFlags();
        SortTiesByEvent();
        BuildEventGroups();
    }
    ~FitData()
    {
        RecordStore = nullptr;
        EventFlags = nullptr;
        EventGroups.Events = EventGroups.Records = nullptr;
        RecordCapacity = 0;
        RecordCount = 0;
        GroupCount = 0;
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
    CategoryCount[v] = static_cast<uint8_t>(cuts.size() + 1);
    ContrastKind[v] = static_cast<uint8_t>(contrast);
    for (std::size_t k = 0; k < cuts.size(); ++k)
        Cutpoints[v][k + 1] = cuts[k];
}

// Terms as (first, second) variable pairs, second 0 for none; kinds from
// the design definitions; the parameter count from the kinds.
inline void SetModel(const std::vector<std::pair<int, int>>& terms)
{
    TermTable.TermCount = static_cast<int16_t>(terms.size());
    int parameters = 0;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const int a = terms[t].first, b = terms[t].second;
        const bool fa = CategoryCount[a] != 0, fb = b != 0 && CategoryCount[b] != 0;
        ModelTerm& term = TermTable.Terms[t + 1];
        term.FirstVariable = static_cast<uint8_t>(a);
        term.SecondVariable = static_cast<uint8_t>(b);
        const int da = fa ? CategoryCount[a] - 1 : 1, db = fb ? CategoryCount[b] - 1 : 1;
        if (b == 0)
            term.TermKind = fa ? Factor : Continuous;
        else if (!fa && !fb)
            term.TermKind = ContinuousByContinuous;
        else if (!fa)
            term.TermKind = ContinuousByFactor;
        else if (!fb)
            term.TermKind = FactorByContinuous;
        else
            term.TermKind = FactorByFactor;
        parameters += (b == 0 ? da : da * db);
    }
    ParameterLayout.ParameterCount = static_cast<int16_t>(parameters);
}
