// Model entry: the typed model line, its parser, the checks on the terms and
// their classification by design variables.
#include <cstring>
#include <string>

#include "console/console.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

constexpr int LineBufferSize = 500; // includes the blank the parser appends
// Characters past this length are dropped without a message, so a longer name is looked up by its
// first 80 characters.
constexpr int MaxTokenLength = 80;

// Zeroes each slot as well as the count. ParseModelLine sets SecondVariable only for a term typed
// with '*', so a value left in a slot would turn a single-variable term into a product.
void ClearTerms()
{
    for (int t = 1; t <= MaxTerms; ++t)
        TermTable.Terms[t] = ModelTerm{0, 0, 0};
    TermTable.TermCount = 0;
}

std::string ParameterLimitMessage()
{
    return "\n\nNUMBER OF PARAMETERS IS GREATER THAN " + std::to_string(MaxParameters) + "\n";
}

// Looks the token up; 0, with the message, when no variable has its name.
int LookUpToken(const std::string& token, std::string& message)
{
    const int variable = FindVariable(token, VariableNames, VariableCount);
    if (variable == 0)
        message = "\nVARIABLE " + token + " NOT IN DATA LIST\n";
    return variable;
}

} // namespace

// Reads one model line and takes it through parsing, classification, counting and layout. With
// AddingTerms set, the existing terms stay and the new ones go behind them.
bool EnterModel()
{
    if (TermTable.AddingTerms == 0)
        ClearTerms();
    Write("\n");
    WriteLine(TermTable.AddingTerms == 0 ? "Enter variable names blanks as separators" : "Add variables");
    WriteLine();

    char line[LineBufferSize];
    const int length = ReadTypedLine(line, LineBufferSize);
    Write("\n");
    if (ParseModelLine(line, length))
        return true;

    // Must precede the count: how many parameters a term has depends on its TermKind.
    ClassifyTerms();
    const int16_t count = CountParameters();
    // Few terms can be too many parameters: two factors of 9 categories crossed give 8 * 8 = 64
    // from a single term. ParameterLayout is not touched before this test, so a refusal leaves it
    // as it was.
    if (count > MaxParameters) {
        Write(ParameterLimitMessage());
        return true;
    }
    ParameterLayout.ParameterCount = count;
    LayOutParameters();
    return false;
}

bool ParseModelLine(const char* line, int length)
{
    std::string message;
    const bool failed = ParseModelLine(line, length, message);
    Write(message);
    return failed;
}

// Scans the line once; a blank or '*' ends a token. "AGE SEX*DOSE" appends the terms {AGE, 0} and
// {SEX, DOSE} behind the existing ones. TermCount is raised only after the whole line is read, so
// an unknown name or a misplaced '*' leaves it unchanged, though slots above it may have been
// written.
bool ParseModelLine(const char* line, int length, std::string& message)
{
    message.clear();
    enum { ExpectTerm, ExpectSecondVariable } state = ExpectTerm;
    std::string token;
    int term = TermTable.TermCount;
    if (length < 0)
        length = 0;
    // One step beyond the end supplies a blank, which closes the last token. An empty line
    // therefore adds no term.
    for (int i = 0; i <= length; ++i) {
        const char c = i < length ? line[i] : ' ';
        if (c == ' ') {
            // Skips runs of blanks, also those after a '*': "A* B" reads as "A*B".
            if (token.empty())
                continue;
            const int variable = LookUpToken(token, message);
            if (variable == 0)
                return true;
            if (state == ExpectTerm) {
                ++term;
                // Terms beyond the table are counted but not stored; the test after the loop
                // refuses them.
                if (term <= MaxTerms)
                    TermTable.Terms[term].FirstVariable = static_cast<uint8_t>(variable);
            } else {
                if (term <= MaxTerms)
                    TermTable.Terms[term].SecondVariable = static_cast<uint8_t>(variable);
                state = ExpectTerm;
            }
            token.clear();
        } else if (c == '*') {
            // Refuses a '*' with no name directly before it, as in "*A" or "A *B", where the blank
            // has already closed A, and a second '*' in one term, as in "A*B*C".
            if (token.empty() || state == ExpectSecondVariable) {
                message = "\nILLEGAL MODEL DEFINITION. \n";
                return true;
            }
            const int variable = LookUpToken(token, message);
            if (variable == 0)
                return true;
            ++term;
            if (term <= MaxTerms)
                TermTable.Terms[term].FirstVariable = static_cast<uint8_t>(variable);
            token.clear();
            state = ExpectSecondVariable;
        } else if (token.size() < MaxTokenLength) {
            token += c;
        }
    }
    // More terms than the table holds: nothing was stored beyond its end.
    if (term > MaxTerms) {
        message = ParameterLimitMessage();
        return true;
    }
    // Set before the checks, because CheckModelTerms takes its range from TermCount.
    TermTable.TermCount = static_cast<int16_t>(term);
    return CheckModelTerms(message);
}

// Refuses a term whose first variable is the time or censor variable, then compares each pair of
// terms for duplicates. The first problem found ends the check.
bool CheckModelTerms(std::string& message)
{
    message.clear();
    int count = TermTable.TermCount;
    if (count > MaxTerms)
        count = MaxTerms;
    const ModelTerm* terms = TermTable.Terms;
    for (int t = 1; t <= count; ++t) {
        const int first = terms[t].FirstVariable;
        if (first == TimeVariable || first == CensorVariable) {
            // One of the two may still be 0 when the other matches; an index outside
            // 1..MaxVariables gives an empty name.
            const auto name = [](int v) { return v >= 1 && v <= MaxVariables ? VariableNames[v] : std::string(); };
            message = "\nYOUR MODEL DEFINES " + name(TimeVariable) + " OR " + name(CensorVariable)
                + " AS PARAMETERS\nILLEGAL MODEL DEFINITION.\n";
            return true;
        }
    }
    for (int i = 1; i < count; ++i)
        for (int j = i + 1; j <= count; ++j) {
            // Same variables in the same order; two single-variable terms match here through their
            // common SecondVariable of 0.
            if (terms[i].FirstVariable == terms[j].FirstVariable
                && terms[i].SecondVariable == terms[j].SecondVariable) {
                message = "\nDUPLICATE TERMS IN MODEL. if um \n";
                return true;
            }
            // The same product typed the other way round: {3, 5} and {5, 3}.
            if (terms[i].FirstVariable == terms[j].SecondVariable
                && terms[i].SecondVariable == terms[j].FirstVariable) {
                message = "\nDUPLICATE TERMS IN MODEL. if dois\n";
                return true;
            }
        }
    return false;
}

// Derives each TermKind from CategoryCount, where nonzero marks a factor. The result is stored, so
// a change to a design variable shows in the terms only after another call.
void ClassifyTerms()
{
    for (int t = 1; t <= MaxTerms; ++t)
        TermTable.Terms[t].TermKind = Continuous;
    int count = TermTable.TermCount;
    if (count > MaxTerms)
        count = MaxTerms;
    for (int t = 1; t <= count; ++t) {
        ModelTerm& term = TermTable.Terms[t];
        // The order of the variables matters for the mixed kinds: TermParameterCount takes the
        // dummies from the second variable for ContinuousByFactor and from the first for
        // FactorByContinuous.
        const bool firstFactor = CategoryCount[term.FirstVariable] != 0;
        if (term.SecondVariable == 0)
            term.TermKind = firstFactor ? Factor : Continuous;
        else if (CategoryCount[term.SecondVariable] != 0)
            term.TermKind = firstFactor ? FactorByFactor : ContinuousByFactor;
        else
            term.TermKind = firstFactor ? FactorByContinuous : ContinuousByContinuous;
    }
}
