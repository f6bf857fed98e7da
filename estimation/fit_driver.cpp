// The fit driver of the menu and of batch mode: the iteration with its
// cycle display on the console and the WAIT marker, then the report of the
// fitted model or the information-matrix error.
#include <string>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

// The row of the next cycle line.
int DisplayLine = 0;

void ShowCycleHeading()
{
    ShowTitleBox();
    WriteLine();
    Write(TermListText(TermTable.Terms, TermTable.TermCount));
    WriteLine();
    Write("CYCLE    LOG-LIKELIHOOD");
    WriteLine();
    DisplayLine = ConsoleWhereY();
}

// The cycle display's report hook.
void ShowCycleLine(int cycle, double logLikelihood)
{
    ShowWait(false);
    if (DisplayLine > 24)
        ShowCycleHeading();
    ConsoleGotoXY(1, DisplayLine);
    Write(IntegerText(cycle, 4) + FieldText(logLikelihood, 20, 10));
    WriteLine();
    ++DisplayLine;
    ShowWait(true);
}

} // namespace

void NewtonRaphsonWithCycleDisplay(int16_t& cycle, int16_t& singularityCode, double& logLikelihood,
                                   double& scoreStatistic)
{
    ShowCycleHeading();
    ShowWait(true);
    NewtonRaphson(cycle, singularityCode, logLikelihood, scoreStatistic, ShowCycleLine);
    ShowWait(false);
    if (singularityCode != 0)
        ConsoleGotoXY(1, DisplayLine);
}

void FitModel(bool showReport)
{
    const int32_t t0 = ClockMilliseconds();
    int16_t cycle = 0;
    int16_t singularityCode = 0;
    double logLikelihood = 0.0;
    double scoreStatistic = 0.0;
    NewtonRaphsonWithCycleDisplay(cycle, singularityCode, logLikelihood, scoreStatistic);

    if (singularityCode != 0) {
        ReportWrite("\n\n");
        ReportWrite(TermListText(TermTable.Terms, TermTable.TermCount));
        ReportWrite("\n");
        ForgetLastModel();
        ReportWrite("INFORMATION MATRIX ERROR");
        ReportWrite("\n");
        if (DestinationIsConsole()) {
            Beep();
            WaitKey();
        }
        return;
    }
    const int32_t t1 = ClockMilliseconds();
    KeepLastModel(cycle != ProgramParameters.IterationLimit);
    ReportFit(showReport, t0, t1, logLikelihood, scoreStatistic, cycle);
    PreviousParameterCount = ParameterLayout.ParameterCount;
}
