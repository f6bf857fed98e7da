/*
 * Holds the tables that the parser, the layout and the design-row builder share, and returns the
 * session to its cleared state. ResetState must run in full once before design rows with dummies
 * are built, since that fills CodingMatrix.
 */
#include "model/model_terms.h"

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"

TermTableState TermTable;
ParameterLayoutState ParameterLayout;

int16_t CodingMatrix[3][CutpointSlots + 1][MaxCategories + 1];
float DesignRowBuffer[DesignRows][MaxParameters];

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

void SelectCases()
{
    // Setting the count to 0 is enough to drop the model; the slots keep their old contents.
    if (CaseSelection())
        TermTable.TermCount = 0;
}

void ResetState(bool full)
{
    VariableCount = 0;
    TermTable = TermTableState{};
    ParameterLayout.ParameterCount = 0;
    TimeVariable = 0;
    CensorVariable = 0;
    OutputDestination.clear();
    Title.clear();
    DictionaryFileName.clear();
    // The generation counters are advanced, not zeroed, so a number remembered before the reset no
    // longer matches.
    ++RecordsGeneration;
    ++KeyVariablesGeneration;
    // Slot 0 is cleared too: a single-variable term has SecondVariable 0, and LayOutParameters
    // looks up its category count.
    for (int v = 0; v <= MaxVariables; ++v) {
        ++MissingValueGeneration[v];
        ++DesignGeneration[v];
        MissingValue[v] = 0.0f;
        CategoryCount[v] = 0;
        ContrastKind[v] = 0;
        for (float& cut : Cutpoints[v])
            cut = 0.0f;
    }
    if (!full)
        return;
    SetDefaultProgramParameters();
    FillCodingMatrices();
    PageNumber = 0;
}
