/*
 * Defines the tables shared by model entry, layout and design rows, all zero or empty at start-up,
 * so variables begin as continuous, and turns a term list back into text.
 */
#include "model/model_terms.h"

TermTableState TermTable;
ParameterLayoutState ParameterLayout;

uint8_t CategoryCount[MaxVariables + 1];
uint32_t DesignGeneration[MaxVariables + 1];
float Cutpoints[MaxVariables + 1][CutpointSlots + 1];
uint8_t ContrastKind[MaxVariables + 1];

int16_t CodingMatrix[3][CutpointSlots + 1][MaxCategories + 1];
float DesignRowBuffer[DesignRows][MaxParameters];

// The count is not clamped here; zero gives an empty string.
std::string TermListText(const ModelTerm* terms, int count)
{
    std::string text;
    for (int t = 1; t <= count; ++t) {
        text += VariableNames[terms[t].FirstVariable];
        if (terms[t].SecondVariable != 0) {
            text += '*';
            text += VariableNames[terms[t].SecondVariable];
        }
        text += ' ';
    }
    return text;
}
