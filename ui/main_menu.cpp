#include "ui/main_menu.h"

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "data/data_set.h"
#include "descriptive/descriptive.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "survival/survival.h"

namespace {

constexpr const char* MenuIndent = "                         "; // 25 blanks

constexpr const char* MenuItems[] = {
    " 1 - Fit new model",
    " 2 - Add variables to current model",
    " 3 - Automatic mode",
    " 4 - Print covariance matrix",
    " 5 - Change program parameters",
    " 6 - Define dummy variables",
    " 7 - Define missing values",
    " 8 - Select cases for analysis",
    " 9 - Display current dictionary",
    "10 - Save current dictionary",
    "11 - Descriptive statistics",
    "12 - Analyze a new dataset",
    "13 - Exit to DOS",
    "14 - Survival curves and model checks",
};

void DrawMenu()
{
    ShowTitleBox();
    WriteLine();
    for (const char* item : MenuItems) {
        Write(MenuIndent);
        WriteLine(item);
    }
    WriteLine();
    Write(MenuIndent);
    Write("Enter choice? ");
}

int ReadMenuChoice()
{
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    for (;;) {
        ConsoleGotoXY(column, row);
        const int choice = ReadInteger(0, 0, 0);
        if (choice >= 1 && choice <= 14)
            return choice;
    }
}

// The report opened and the records prepared for the work, then all
// records in analysis again.
void OnPreparedRecords(void (*work)())
{
    OpenReport();
    const int32_t savedRecordCount = PrepareFit();
    work();
    CloseReport();
    RecordCount = savedRecordCount;
}

void FitWithReport()
{
    FitModel(true);
}

// The model line on a fresh screen: below the menu and its sub-menus the
// line and its messages would reach past the bottom row and scroll it.
void StartModelEntry()
{
    ForgetLastModel();
    ShowTitleBox();
}

// A model typed from scratch; false, after the user has read why, when
// the entry failed.
bool EnterNewModel()
{
    StartModelEntry();
    TermTable.AddingTerms = 0;
    TermTable.TermCount = 0;
    if (!EnterModel())
        return true;
    WriteLine();
    WriteLine("Press any key to continue...");
    TermTable.TermCount = 0;
    WaitKey();
    return false;
}

void FitNewModel()
{
    if (EnterNewModel())
        OnPreparedRecords(FitWithReport);
}

void AddVariablesToModel()
{
    if (TermTable.TermCount == 0) {
        WriteLine();
        WriteLine("No model has been specified.");
        WaitKey();
        return;
    }
    StartModelEntry();
    TermTable.AddingTerms = 1;
    TermTable.PreviousTermCount = TermTable.TermCount;
    if (EnterModel()) {
        WriteLine();
        WriteLine("Model abolished. Press any key to continue...");
        TermTable.TermCount = 0;
        TermTable.PreviousTermCount = 0;
        WaitKey();
        return;
    }
    OnPreparedRecords(FitWithReport);
}

// The listings and batch mode write to the ReportFile, opened on the destination for each.
void WriteReport(void (*listing)())
{
    OpenReport();
    listing();
    CloseReport();
}

// Item 3: batch models, or the forward addition of the typed candidates.
void AutomaticMode()
{
    WriteLine();
    WriteLine("1. Uni- or Multivariate batch mode");
    WriteLine("2. Automatic forward addition of variables");
    Write("Select option above: ");
    if (ReadChoice("12") == '1') {
        WriteReport(RunBatchMode); // each model is prepared and fitted by itself
        ForgetLastModel();        // none of them is the model of the menu
        return;
    }
    // The candidates of the forward addition are typed as a model is.
    if (EnterNewModel())
        OnPreparedRecords(ForwardAddition);
}

// Item 14: the curves of the records in analysis, or the checks of the
// last fitted model.
void SurvivalCurvesAndChecks()
{
    WriteLine();
    WriteLine("1. Survival curves (Kaplan-Meier) and log-rank test");
    WriteLine("2. Proportional hazards and concordance of the last model");
    Write("Select option above: ");
    WriteReport(ReadChoice("12") == '1' ? SurvivalCurves : ModelChecks);
}

// The items after which the kept model no longer describes its data.
void WithoutLastModel(void (*work)())
{
    ForgetLastModel();
    work();
}

void AnalyzeNewDataSet()
{
    ForgetLastModel();
    FreeRecordStore();
    ResetState(false);
    if (DataSetSetUp()) // its stop message is written; no shutdown of the screen
        EndProgram(0);
}

// True when the user leaves the program for good.
bool ExitToSystem()
{
    Write("\n\n");
    Write("Do you want to exit only temporarily? (Y/N) ");
    if (ReadChoice("YN") == 'Y') {
        TemporaryExit();
        return false;
    }
    return true;
}

} // namespace

void MainMenu()
{
    bool leaving = false;
    while (!leaving) {
        DrawMenu();
        // The fits' threads start, and their work area is taken, while the
        // user reads the menu, not in the first fit: the menu is shown first.
        ConsoleRefresh();
        PrepareFitThreads();
        PrepareFitWorkAreaAhead();
        switch (ReadMenuChoice()) {
        case 1: FitNewModel(); break;
        case 2: AddVariablesToModel(); break;
        case 3: AutomaticMode(); break;
        case 4: WriteReport(ListCovariance); break;
        case 5: ParametersMenu(); break;
        case 6: WithoutLastModel(DefineDesignVariables); break;
        case 7: WithoutLastModel(DefineMissingValue); break;
        case 8: WithoutLastModel(SelectCases); break;
        case 9: WriteReport(ListDictionary); break;
        case 10: SaveDictionary(); break;
        case 11: WriteReport(CutpointTotals); break;
        case 12: AnalyzeNewDataSet(); break;
        case 13: leaving = ExitToSystem(); break;
        case 14: SurvivalCurvesAndChecks(); break;
        default: break;
        }
    }
}
