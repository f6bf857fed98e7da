// Automatic forward addition: every candidate term alone, then step by step
// the candidate with the smallest P-value below the entry criterion, each
// remaining one tested by the likelihood ratio of adding it to the model
// accepted so far. Every table goes to the screen and, for a printer or a
// file, to the report, where each step begins a new page.
#include <string>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "ui/console.h"
#include "ui/program_parameters.h"
#include "ui/report.h"
#include "ui/text.h"

double AcceptedLogLikelihood = 0.0;

namespace {

constexpr int32_t DayMilliseconds = 86400000;

ModelTerm Candidates[MaxTerms + 1];
bool Entered[MaxTerms + 1];
double CandidatePValue[MaxTerms + 1];
double CandidateChiSquare[MaxTerms + 1];
double CandidateLogLikelihood[MaxTerms + 1];
// Time spent waiting at the MORE pauses of this run, which the time line
// leaves out.
int32_t PausedMilliseconds = 0;

// Milliseconds from start to now, across one midnight.
int32_t MillisecondsSince(int32_t start)
{
    const int32_t used = ClockMilliseconds() - start;
    return used < 0 ? used + DayMilliseconds : used;
}

// Writes to the report only for a printer or a file: on the console the
// screen copy is the one.
void ReportOnly(const std::string& text)
{
    if (!DestinationIsConsole())
        ReportWrite(text);
}

void ScreenAndReport(const std::string& text)
{
    WriteScreenPage(text);
    ReportOnly(text);
}

std::string CandidateName(int q)
{
    return RightAligned(VariableNames[Candidates[q].FirstVariable], 20);
}

std::string ColumnTitles(const char* first)
{
    return RightAligned(first, 20) + RightAligned("LOG-LIKELIHOOD", 20) + RightAligned("CHI-SQUARE", 15) +
           RightAligned("D.F.", 8) + RightAligned("P-VALUE", 15) + "\n" +
           RightAligned(std::string(std::char_traits<char>::length(first), '-'), 20) +
           RightAligned("--------------", 20) + RightAligned("----------", 15) + RightAligned("----", 8) +
           RightAligned("-------", 15);
}

std::string ReportTableHeading()
{
    return "\n" + ColumnTitles("VARIABLE");
}

void LayOutModel(int termCount)
{
    TermTable.TermCount = static_cast<int16_t>(termCount);
    ParameterLayout.ParameterCount = CountParameters();
    LayOutParameters();
}

// Fits the model laid out in the TermTable silently and writes candidate
// q's row: alone, the test against the model without covariates (the fit's
// own first cycle); else the test of adding it to the accepted model.
void CompareCandidate(int q, bool alone)
{
    double logLikelihood = 0.0;
    int16_t cycles = 0;
    bool failed = false;
    FitCandidate(logLikelihood, cycles, failed, false);
    if (failed) {
        ScreenAndReport("\n" + CandidateName(q) + "   ERROR : SINGULAR MATRIX");
        CandidatePValue[q] = 1.0;
        CandidateChiSquare[q] = 0.0;
        return;
    }
    const double base = alone ? InitialLogLikelihood : AcceptedLogLikelihood;
    const int degreesOfFreedom = ParameterLayout.ParameterCount - (alone ? 0 : PreviousParameterCount);
    const double chiSquare = 2.0 * (logLikelihood - base);
    CandidatePValue[q] = ChiSquareTail(chiSquare, degreesOfFreedom);
    CandidateChiSquare[q] = chiSquare;
    CandidateLogLikelihood[q] = logLikelihood;
    ScreenAndReport("\n" + CandidateName(q) + RealText(logLikelihood, 20, 4) + RealText(chiSquare, 15, 4) +
                    IntegerText(degreesOfFreedom, 8) + RealText(CandidatePValue[q], 15, 4));
}

void WriteHeadings()
{
    // The records complete on every candidate: the only ones any fit sees.
    const std::string keys = "TIME VARIABLE = " + VariableNames[TimeVariable] +
                             "    CENSORSHIP = " + VariableNames[CensorVariable] +
                             "\nRECORDS IN ANALYSIS = " + IntegerText(RecordCount);
    const std::string step = "STEP 0 : UNIVARIATE COMPARISONS";
    ConsoleClearScreen();
    WriteScreenPage("FORWARD ADDITION MODE:\n" + keys + "\n\n" + step + "\n\n\n" + ColumnTitles("TERM"));
    if (DestinationIsConsole())
        return;
    NewReportPage();
    ReportWrite("FORWARD ADDITION MODE:\n" + keys + "\n\n\n" + step + "\n\n" + ReportTableHeading());
}

// Enters candidate b as the next term and writes its condensed report;
// false when that fit failed, which ends the run.
bool EnterCandidate(int b, int step)
{
    Entered[b] = true;
    TermTable.Terms[TermTable.TermCount + 1] = Candidates[b];
    LayOutModel(TermTable.TermCount + 1);
    const std::string entered = " : " + VariableNames[Candidates[b].FirstVariable] + " IS ENTERED IN THE MODEL\n";
    WriteScreenPage("\n\nSTEP " + IntegerText(step) + entered + "\n");
    if (!DestinationIsConsole()) {
        NewReportPage();
        ReportWrite("\nSTEP NUMBER " + IntegerText(step) + entered);
    }
    double logLikelihood = 0.0;
    int16_t cycles = 0;
    bool failed = false;
    FitCandidate(logLikelihood, cycles, failed, true);
    if (failed)
        return false;
    PreviousParameterCount = ParameterLayout.ParameterCount;
    AcceptedLogLikelihood = logLikelihood;
    const std::string remaining = "CANDIDATE VARIABLES REMAINING\n-----------------------------\n";
    WriteScreenPage("\n\n" + remaining + "\n" + ColumnTitles("VARIABLE"));
    ReportOnly("\n" + remaining + ReportTableHeading());
    return true;
}

// The remaining candidates, each added to the accepted model in turn.
void CompareRemaining(int count)
{
    const int accepted = TermTable.TermCount;
    for (int q = 1; q <= count; ++q) {
        if (Entered[q]) {
            CandidatePValue[q] = 1.0;
            continue;
        }
        TermTable.Terms[accepted + 1] = Candidates[q];
        LayOutModel(accepted + 1);
        CompareCandidate(q, false);
        TermTable.TermCount = static_cast<int16_t>(accepted);
    }
}

void WriteTimeLine(int32_t start)
{
    if (DestinationIsConsole())
        WriteScreenPage("\n");
    else
        ReportWrite("\n");
    const int32_t used = MillisecondsSince(start) - PausedMilliseconds;
    const std::string line = "TIME USED IS " + RealText(used / 1000.0, 10, 3) + " SECONDS\n";
    WriteScreenPage("\n" + line + "\n");
    ReportOnly("\n" + line + "\n");
}

bool OnlyMainEffects()
{
    for (int t = 1; t <= TermTable.TermCount; ++t)
        if (TermTable.Terms[t].TermKind != Continuous && TermTable.Terms[t].TermKind != Factor)
            return false;
    return true;
}

// False when the report fit of an entered candidate failed.
bool RunSteps(int count)
{
    for (int step = 1;; ++step) {
        const int best =
            ChooseCandidate(CandidatePValue, CandidateChiSquare, count, ProgramParameters.EntryCriterion);
        if (best == 0)
            return true;
        if (!EnterCandidate(best, step))
            return false;
        CompareRemaining(count);
    }
}

} // namespace

int ChooseCandidate(const double* pValues, const double* chiSquares, int count, double criterion)
{
    int best = 0;
    double smallest = 1.0;
    for (int q = 1; q <= count; ++q) {
        // A code of ChiSquareTail is no evidence: a statistic below zero
        // (no gain but rounding) or a candidate that adds no parameter.
        const double p = pValues[q] < 0.0 ? 1.0 : pValues[q];
        if (!(p < criterion))
            continue;
        const bool bothUnderflowed = p == 0.0 && smallest == 0.0;
        if (p < smallest || (bothUnderflowed && chiSquares[q] > chiSquares[best])) {
            best = q;
            smallest = p;
        }
    }
    return best;
}

void WriteScreenPage(std::string_view text)
{
    std::string_view::size_type start = 0;
    for (std::string_view::size_type end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', start)) {
        Write(text.substr(start, end - start));
        if (ConsoleWhereY() >= ConsoleWindowRows()) {
            const int32_t pause = ClockMilliseconds();
            MorePrompt();
            PausedMilliseconds += MillisecondsSince(pause);
            ConsoleClearScreen();
            ConsoleGotoXY(1, 2); // row 1 keeps the markers
        } else
            Write("\n");
        start = end + 1;
    }
    Write(text.substr(start));
}

void ForwardAddition()
{
    if (!OnlyMainEffects()) {
        ConsoleGotoXY(1, 24);
        Write("No interaction terms allowed for this mode.");
        Beep();
        WaitKey();
        // The refused list is no model: item 2 must not extend it.
        TermTable.TermCount = 0;
        return;
    }
    const int32_t start = ClockMilliseconds();
    PausedMilliseconds = 0;
    const int count = TermTable.TermCount;
    for (int q = 1; q <= MaxTerms; ++q) {
        Entered[q] = false;
        Candidates[q] = q <= count ? TermTable.Terms[q] : ModelTerm{0, 0, 0};
        CandidatePValue[q] = 1.0;
        CandidateChiSquare[q] = 0.0;
        CandidateLogLikelihood[q] = 0.0;
    }
    PreviousParameterCount = 0;
    AcceptedLogLikelihood = 0.0;
    InitialLogLikelihood = 0.0;

    WriteHeadings();
    for (int q = 1; q <= count; ++q) {
        TermTable.Terms[1] = Candidates[q];
        LayOutModel(1);
        CompareCandidate(q, true);
    }
    PreviousParameterCount = 0;
    AcceptedLogLikelihood = 0.0;
    InitialLogLikelihood = 0.0;
    TermTable.TermCount = 0;

    if (RunSteps(count)) {
        // The test of terms added afterwards (main-menu item 2) is against
        // the accepted model; the first cycle's L is that of every model.
        if (TermTable.TermCount > 0)
            PreviousLikelihoodRatio = 2.0 * (AcceptedLogLikelihood - InitialLogLikelihood);
        WriteTimeLine(start);
    }
    // The menu's redraw would wipe the last tables before they are read.
    MorePrompt();
}
