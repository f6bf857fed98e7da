// The program-parameters menu (main-menu item 5): the numbers that steer the
// fit and the reports, the output destination, all missing values at once and
// a new choice of the key variables.
#include <charconv>
#include <string>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

constexpr const char* ParameterIndent = "                    "; // 20 blanks

// The cycle counter of a fit is a signed 16-bit number, so a limit above
// 32767 (what a negative entry would become as an unsigned one) could never
// be reached; a limit of 0 would run no cycle worth the name.
constexpr int16_t LowestIterationLimit = 1;
constexpr int16_t HighestIterationLimit = 32767;

// The criteria are doubles and the line reader gives single precision: the
// shortest decimal text of that single is what the user typed, read back in
// double, so 0.001 stays 0.001 in the twelve decimals of the menu.
double TypedDouble(float typed)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, typed);
    double value = typed;
    std::from_chars(text, written.ptr, value);
    return value;
}

void ChangeCriterion(const char* prompt, double& criterion)
{
    WriteLine();
    Write(prompt);
    criterion = TypedDouble(ReadReal(static_cast<float>(criterion), 10));
}

void DrawParametersMenu()
{
    const ProgramParameterTable& p = ProgramParameters;
    const std::string lines[] = {
        "  1. Maximum number of iterations (" + IntegerText(p.IterationLimit) + ")",
        "  2. Convergence criterion (" + RealText(p.ConvergenceCriterion, 15, 12) + ")",
        "  3. Tolerance criterion (" + RealText(p.InversionTolerance, 15, 12) + ")",
        "  4. Output destination (" + OutputDestination + ")",
        "  5. Level for confidence limits (" + IntegerText(p.ConfidenceLevel, 3) + "%)",
        "  6. Variable entry criterion (P-Value) (" + RealText(p.EntryCriterion, 10, 6) + ")",
        "  7. Define all missing values",
        "  8. Change key variables",
        "  9. Return to main menu",
    };
    ShowTitleBox();
    WriteLine();
    Write(ParameterIndent);
    WriteLine("       PARAMETERS TO CHANGE");
    WriteLine();
    for (const std::string& line : lines) {
        Write(ParameterIndent);
        WriteLine(line);
    }
    WriteLine();
    Write(ParameterIndent);
    Write("  Enter choice? ");
}

void ChangeIterationLimit()
{
    WriteLine();
    Write("Enter new value for maximum iterations? ");
    ProgramParameters.IterationLimit =
        ReadInteger(ProgramParameters.IterationLimit, LowestIterationLimit, HighestIterationLimit);
}

void ChangeConfidenceLevel()
{
    Write("\n\n");
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    int16_t level = ProgramParameters.ConfidenceLevel;
    do {
        ConsoleGotoXY(column, row);
        Write("Enter level for confidence limits? (90,95,99) ");
        level = ReadInteger(level, 0, 0);
    } while (level != 90 && level != 95 && level != 99);
    ProgramParameters.ConfidenceLevel = level;
    ProgramParameters.ConfidenceZ = level == 90 ? 1.645 : level == 95 ? 1.96 : 2.576;
}

// A new survival time or censoring variable drops the model and puts the
// records in the order of the new times.
void ChangeKeyVariables()
{
    WriteLine();
    for (int t = 1; t <= MaxTerms; ++t)
        TermTable.Terms[t] = ModelTerm{0, 0, 0};
    TermTable.TermCount = 0;
    ParameterLayout.ParameterCount = 0;
    TimeVariable = 0;
    CensorVariable = 0;
    AskTimeVariable();
    AskCensorVariable();
    WriteLine();
    ShowWait(true);
    CheckNegativeTimes();
    const bool stratum = RegroupRecords();
    ShowWait(false);
    if (stratum) {
        WriteStratumStop();
        EndProgram(0);
    }
}

} // namespace

void ParametersMenu()
{
    for (;;) {
        DrawParametersMenu();
        const char choice = ReadChoice("123456789");
        Write("\n\n");
        switch (choice) {
        case '1':
            ChangeIterationLimit();
            break;
        case '2':
            ChangeCriterion("Enter new value for convergence criterion? ", ProgramParameters.ConvergenceCriterion);
            break;
        case '3':
            ChangeCriterion("Enter new value for inversion tolerance? ", ProgramParameters.InversionTolerance);
            break;
        case '4':
            ChooseOutputDestination();
            break;
        case '5':
            ChangeConfidenceLevel();
            break;
        case '6':
            ChangeCriterion("Enter new value for Enter limit? ", ProgramParameters.EntryCriterion);
            break;
        case '7':
            ForgetLastModel();
            DefineAllMissingValues(); // with its own WAIT marker
            break;
        case '8':
            ForgetLastModel();
            ChangeKeyVariables();
            break;
        default:
            return;
        }
    }
}
