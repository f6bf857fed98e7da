// The model-line parser and the model entry on arbitrary lines.
//
// Input: one byte of settings, then the line. Settings: bit 0 adds to the
// model AGE SEX*RACE instead of starting a new one; bits 1 to 3 make SEX
// (2 categories), RACE (4, preceding coding) and GRADE (9, the most) design
// variables; bit 4 hands the bytes to ParseModelLine as they stand instead
// of typing them, with Enter, at EnterModel, and compares the terms with a
// parser written here from the definition of the model line, a refusal
// coming with its message and an acceptance with none.
// An accepted model must name only variables of the data set, never a key
// variable first, no term twice, lay out at most 60 parameters, and give
// finite design rows for a few records.
#include <cmath>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/common/record_fixture.h"

namespace {

const char* const Names[] = {"ID", "TIME", "STATUS", "AGE", "SEX", "RACE", "GRADE", "DOSE"};
constexpr int NameCount = 8;
constexpr int Age = 4, Sex = 5, Race = 6, Grade = 7;

// Twelve records whose values fall in every category of the design variables.
std::vector<std::vector<float>> SmallDataSet()
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 12; ++r)
        rows.push_back({static_cast<float>(r), static_cast<float>(10 + r % 5), static_cast<float>(r % 2),
                        40.0f + static_cast<float>(r), static_cast<float>(1 + r % 2), static_cast<float>(1 + r % 4),
                        static_cast<float>(r % 10), 0.5f * static_cast<float>(r)});
    return rows;
}

void MakeDesignVariable(int variable, int cuts, uint8_t kind)
{
    CategoryCount[variable] = static_cast<uint8_t>(cuts + 1);
    for (int k = 1; k <= cuts; ++k)
        Cutpoints[variable][k] = static_cast<float>(k) + 0.5f;
    ContrastKind[variable] = kind;
}

void SetUpDataSet(uint8_t settings)
{
    VariableCount = NameCount;
    for (int v = 1; v <= NameCount; ++v)
        VariableNames[v] = Names[v - 1];
    TimeVariable = 2;
    CensorVariable = 3;
    if (settings & 2)
        MakeDesignVariable(Sex, 1, Baseline);
    if (settings & 4)
        MakeDesignVariable(Race, 3, Preceding);
    if (settings & 8)
        MakeDesignVariable(Grade, 8, Baseline);
    TermTable = TermTableState{};
    if (settings & 1) {
        TermTable.Terms[1] = ModelTerm{Age, 0, 0};
        TermTable.Terms[2] = ModelTerm{Sex, Race, 0};
        TermTable.TermCount = 2;
        ClassifyTerms();
        TermTable.AddingTerms = 1;
        TermTable.PreviousTermCount = TermTable.TermCount;
    }
}

// The parser as the model line is defined, for the lines handed to the
// parser directly: the terms it stores after the given ones, or false.
bool ReferenceParse(std::string_view line, const ModelTerm* before, int beforeCount, std::vector<ModelTerm>& terms)
{
    terms.assign(before + 1, before + 1 + beforeCount);
    const auto lookUp = [](const std::string& token) {
        for (int v = 1; v <= NameCount; ++v)
            if (token.substr(0, 8) == Names[v - 1])
                return v;
        return 0;
    };
    bool secondExpected = false;
    std::string token;
    const std::string padded = std::string(line) + " ";
    for (const char c : padded) {
        if (c == ' ' && !token.empty()) {
            const int v = lookUp(token);
            if (v == 0)
                return false;
            if (secondExpected)
                terms.back().SecondVariable = static_cast<uint8_t>(v);
            else
                terms.push_back(ModelTerm{static_cast<uint8_t>(v), 0, 0});
            secondExpected = false;
            token.clear();
        } else if (c == '*') {
            if (token.empty() || secondExpected)
                return false;
            const int v = lookUp(token);
            if (v == 0)
                return false;
            terms.push_back(ModelTerm{static_cast<uint8_t>(v), 0, 0});
            secondExpected = true;
            token.clear();
        } else if (c != ' ' && token.size() < 80) {
            token += c;
        }
    }
    if (terms.size() > static_cast<std::size_t>(MaxTerms))
        return false;
    for (const ModelTerm& t : terms)
        if (t.FirstVariable == TimeVariable || t.FirstVariable == CensorVariable)
            return false;
    for (std::size_t i = 0; i < terms.size(); ++i)
        for (std::size_t j = i + 1; j < terms.size(); ++j)
            if ((terms[i].FirstVariable == terms[j].FirstVariable && terms[i].SecondVariable == terms[j].SecondVariable)
                || (terms[i].FirstVariable == terms[j].SecondVariable && terms[i].SecondVariable == terms[j].FirstVariable))
                return false;
    return true;
}

// What EnterModel does after the parser, for lines handed to the parser.
bool LayOutParsedModel()
{
    ClassifyTerms();
    const int16_t count = CountParameters();
    if (count > MaxParameters)
        return false;
    ParameterLayout.ParameterCount = count;
    LayOutParameters();
    return true;
}

void CheckAcceptedModel()
{
    const int count = TermTable.TermCount;
    FUZZ_CHECK(count >= 0 && count <= MaxTerms);
    for (int t = 1; t <= count; ++t) {
        const ModelTerm& term = TermTable.Terms[t];
        FUZZ_CHECK(term.FirstVariable >= 1 && term.FirstVariable <= NameCount);
        FUZZ_CHECK(term.SecondVariable <= NameCount);
        FUZZ_CHECK(term.FirstVariable != TimeVariable && term.FirstVariable != CensorVariable);
        for (int u = 1; u < t; ++u) {
            const ModelTerm& other = TermTable.Terms[u];
            FUZZ_CHECK(!(other.FirstVariable == term.FirstVariable && other.SecondVariable == term.SecondVariable));
            FUZZ_CHECK(!(other.FirstVariable == term.SecondVariable && other.SecondVariable == term.FirstVariable));
        }
    }
    for (int t = count + 1; t <= MaxTerms; ++t)
        FUZZ_CHECK(TermTable.Terms[t].FirstVariable == 0);
    const int parameters = ParameterLayout.ParameterCount;
    FUZZ_CHECK(parameters >= 0 && parameters <= MaxParameters);
    FUZZ_CHECK(parameters == CountParameters());
    for (int k = 1; k <= parameters; ++k)
        FUZZ_CHECK(ParameterLayout.TermLabel[k].size() <= 20);

    BuildDesignRows(1, RecordCount);
    for (int r = 0; r < RecordCount; ++r)
        for (int k = 0; k < parameters; ++k)
            FUZZ_CHECK(std::isfinite(DesignRowBuffer[r][k]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    ResetForNextInput();
    const uint8_t settings = data[0];
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    RecordFixture store(SmallDataSet());
    SetUpDataSet(settings);

    bool accepted = false;
    if (settings & 16) {
        std::vector<ModelTerm> expected;
        const bool parses = ReferenceParse(line, TermTable.Terms, TermTable.TermCount, expected);
        std::string message;
        const bool parsed = !ParseModelLine(line.data(), static_cast<int>(line.size()), message);
        FUZZ_CHECK(parsed == parses);
        FUZZ_CHECK(parsed == message.empty());
        FUZZ_CHECK(parsed || (message.front() == '\n' && message.back() == '\n'));
        if (parsed) {
            FUZZ_CHECK(TermTable.TermCount == static_cast<int>(expected.size()));
            for (int t = 1; t <= TermTable.TermCount; ++t)
                FUZZ_CHECK(TermTable.Terms[t].FirstVariable == expected[t - 1].FirstVariable
                           && TermTable.Terms[t].SecondVariable == expected[t - 1].SecondVariable);
            accepted = LayOutParsedModel();
        }
    } else {
        // A second Enter for the one a cut-off key sequence may swallow: the
        // keys never run out before the line ends.
        PlatformStartScripted(std::string(line) + "\r\r");
        accepted = !EnterModel();
    }
    if (accepted)
        CheckAcceptedModel();
    return 0;
}
