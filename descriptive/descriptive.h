// Descriptive statistics: the records, events and censored records of each
// level of the variables the user lists.
#pragma once

#include <cstdint>

constexpr int MaxListedVariables = 200;

struct VariableListState {
    int16_t Variables[MaxListedVariables + 1]; // [1..Count], in the order typed, repeats kept
    int16_t Count;
};
extern VariableListState VariableList;

// Main-menu item 11: asks for the variables, then tabulates them on the
// ReportFile the menu has opened.
void CutpointTotals();
// Reads the list into VariableList; true on failure (its message shown).
bool ReadVariableList();
