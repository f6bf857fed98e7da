// The parameter layout: the classified terms expanded into the estimation's
// parameters, with the labels and kinds the reports print.
#include <string>

#include "console/text.h"
#include "model/model_terms.h"
#include "model/term_parameters.h"

namespace {

constexpr std::size_t LabelLength = 20;

// Five characters keep a label of two factors within LabelLength: 5 + 4 + 5 + 4 = 18 even with
// two-digit levels.
std::string Short(int variable)
{
    return VariableNames[variable].substr(0, 5);
}

std::string Level(int n)
{
    return "(" + std::to_string(n) + ")";
}

} // namespace

int ParameterCountOf(const ModelTerm* terms, int termCount)
{
    int count = 0;
    const int last = termCount < MaxTerms ? termCount : MaxTerms;
    for (int t = 1; t <= last; ++t)
        count += TermParameterCount(terms[t]);
    return count;
}

// Relies on ClassifyTerms having set the kinds. The sum may exceed MaxParameters; callers test for
// that before using the layout.
int16_t CountParameters()
{
    return static_cast<int16_t>(ParameterCountOf(TermTable.Terms, TermTable.TermCount));
}

// Expands the terms in table order, so entry k describes column k - 1 of a design row. The kinds
// must be current, as they decide how many entries a term gets.
void LayOutParameters()
{
    ParameterLayoutState& p = ParameterLayout;
    // Clears the labels of the whole table, or a shorter model would leave those of a longer one
    // behind its last entry.
    for (int k = 1; k <= MaxParameters; ++k) {
        p.TermLabel[k].clear();
        p.CutpointLabel[k].clear();
    }
    int k = 0;
    // Fills the next entry; nothing is written beyond the table.
    const auto add = [&](const std::string& label, const std::string& cut, uint8_t kind) {
        if (k >= MaxParameters)
            return;
        ++k;
        p.TermLabel[k] = label.substr(0, LabelLength);
        p.CutpointLabel[k] = cut.substr(0, LabelLength);
        p.ParameterKind[k] = kind;
    };

    const int terms = TermTable.TermCount < MaxTerms ? TermTable.TermCount : MaxTerms;
    for (int t = 1; t <= terms; ++t) {
        const ModelTerm& term = TermTable.Terms[t];
        const int a = term.FirstVariable;
        const int b = term.SecondVariable;
        // Categories 2..top get a parameter each.
        const int topA = DummiesOf(a) + 1;
        // Without dummies the top is 1, so the loops from 2 add nothing, in step with a
        // TermParameterCount of 0.
        const int topB = DummiesOf(b) + 1;
        switch (term.TermKind) {
        case Continuous: add(VariableNames[a], "SINGLE", Plain); break;
        case ContinuousByContinuous: add(VariableNames[a] + "*" + VariableNames[b], "SINGLE", Plain); break;
        case ContinuousByFactor:
            for (int n = 2; n <= topB; ++n)
                add(VariableNames[a] + "*" + Short(b) + Level(n), "INTER.", InteractionDummy);
            break;
        case Factor: {
            // Any scheme other than Baseline counts as preceding, the same choice CodesOf makes
            // for the codes.
            const uint8_t kind = ContrastKind[a] == Baseline ? BaselineDummy : PrecedingDummy;
            // Category n is labelled with its lower bound: CategoryOf puts values up to cut point
            // 1 in category 1, so category 2 starts above cut point 1.
            for (int n = 2; n <= topA; ++n)
                add(VariableNames[a] + Level(n), FieldText(Cutpoints[a][n - 1], 10, 2), kind);
            break;
        }
        case FactorByContinuous:
            for (int n = 2; n <= topA; ++n)
                add(Short(a) + Level(n) + VariableNames[b], "INTER.", InteractionDummy);
            break;
        case FactorByFactor:
            // The second factor runs fastest, as in the builder. Two factors of 3 categories give
            // (2)(2), (2)(3), (3)(2), (3)(3); another order would put labels on the wrong columns.
            for (int n = 2; n <= topA; ++n)
                for (int m = 2; m <= topB; ++m)
                    add(Short(a) + Level(n) + Short(b) + Level(m), "INTER.", InteractionDummy);
            break;
        default: break;
        }
    }
}
