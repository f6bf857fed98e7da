// The copy of the last fitted model that the model checks read.
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"

LastModelState LastModel = {};

namespace {

// The design definitions of the model's variables when it was kept: a
// change of them (a new data set, a dictionary) makes other design rows.
uint32_t KeptDesign[MaxParameters + 1][2];
uint32_t KeptKeyVariables = 0;

} // namespace

void KeepLastModel(bool converged)
{
    LastModel.Present = true;
    LastModel.Converged = converged;
    LastModel.TermCount = TermTable.TermCount;
    for (int t = 1; t <= TermTable.TermCount; ++t) {
        const ModelTerm& term = TermTable.Terms[t];
        LastModel.FirstVariable[t] = term.FirstVariable;
        LastModel.SecondVariable[t] = term.SecondVariable;
        LastModel.TermKind[t] = term.TermKind;
        KeptDesign[t][0] = DesignGeneration[term.FirstVariable];
        KeptDesign[t][1] = term.SecondVariable != 0 ? DesignGeneration[term.SecondVariable] : 0;
    }
    LastModel.ParameterCount = ParameterLayout.ParameterCount;
    for (int k = 1; k <= ParameterLayout.ParameterCount; ++k)
        LastModel.Coefficients[k] = Coefficients[k];
    LastModel.RecordCount = RecordCount;
    LastModel.RecordsGeneration = RecordsGeneration;
    KeptKeyVariables = KeyVariablesGeneration;
}

void ForgetLastModel()
{
    LastModel.Present = false;
}

const LastModelState* CurrentLastModel()
{
    if (!LastModel.Present || LastModel.RecordsGeneration != RecordsGeneration ||
        KeptKeyVariables != KeyVariablesGeneration || LastModel.RecordCount > RecordCount)
        return nullptr;
    for (int t = 1; t <= LastModel.TermCount; ++t) {
        if (KeptDesign[t][0] != DesignGeneration[LastModel.FirstVariable[t]])
            return nullptr;
        if (LastModel.SecondVariable[t] != 0 && KeptDesign[t][1] != DesignGeneration[LastModel.SecondVariable[t]])
            return nullptr;
    }
    return &LastModel;
}
