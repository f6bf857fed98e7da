// Inside model/ only: how many parameters a term has, the one rule that both
// the parameter layout and the design-row builder follow, so that the
// columns the layout names are the columns the builder fills.
#pragma once

#include "model/model_terms.h"

// Dummies of a design variable: one per category above the first. A
// category count beyond the coding tables (a damaged dictionary) is taken
// as the largest they hold.
inline int DummiesOf(int variable)
{
    int n = CategoryCount[variable];
    if (n > CutpointSlots)
        n = CutpointSlots;
    return n > 1 ? n - 1 : 0;
}

inline int TermParameterCount(const ModelTerm& term)
{
    switch (term.TermKind) {
    case Continuous:
    case ContinuousByContinuous: return 1;
    case ContinuousByFactor: return DummiesOf(term.SecondVariable);
    case Factor:
    case FactorByContinuous: return DummiesOf(term.FirstVariable);
    case FactorByFactor: return DummiesOf(term.FirstVariable) * DummiesOf(term.SecondVariable);
    default: return 0;
    }
}
