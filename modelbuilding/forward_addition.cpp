// Automatic forward addition: every candidate term alone, then step by step
// the candidate with the smallest P-value below the entry criterion, each
// remaining one tested by the likelihood ratio of adding it to the model
// accepted so far. Every table goes to the screen and, for a printer or a
// file, to the report, where each step begins a new page.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <string>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"

double AcceptedLogLikelihood = 0.0;

namespace {

constexpr int32_t DayMilliseconds = 86400000;

ModelTerm Candidates[MaxTerms + 1];
bool Entered[MaxTerms + 1];
double CandidatePValue[MaxTerms + 1];
double CandidateLogPValue[MaxTerms + 1];
double CandidateLogLikelihood[MaxTerms + 1];
// Each candidate model's fit of the step, so that the one entered is
// reported from it instead of being fitted again to the same bits.
FittedCandidate CandidateFits[MaxTerms + 1];
// Time spent waiting at the MORE pauses of this run, which the time line
// leaves out.
int32_t PausedMilliseconds = 0;
// A page begun shows the WAIT marker until its first row appears.
bool PageAwaitsRow = false;
bool WaitShown = false;

// Milliseconds from start to now, across one midnight.
int32_t MillisecondsSince(int32_t start)
{
    const int32_t used = ClockMilliseconds() - start;
    return used < 0 ? used + DayMilliseconds : used;
}

// The WAIT marker on or off, the text going on where it was.
void SetWaitMarker(bool on)
{
    const int column = ConsoleWhereX(), row = ConsoleWhereY();
    ShowWait(on);
    SetColour(NormalColour);
    ConsoleGotoXY(column, row);
    WaitShown = on;
}

// Text on the page: the first of a page begun takes the WAIT marker away.
void WriteOnPage(std::string_view text)
{
    if (text.empty())
        return;
    if (WaitShown)
        SetWaitMarker(false);
    PageAwaitsRow = false;
    Write(text);
}

// The terminal shows what was written at once, so that each row appears
// as it is ready and a page with no row yet says that the work goes on.
void ShowPage()
{
    if (PageAwaitsRow && !WaitShown)
        SetWaitMarker(true);
    ConsoleRefresh();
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

// Candidate q's row from its fit: alone, the test against the model without
// covariates (the fit's own first cycle, initial); else the test of adding
// it to the accepted model. parameters: those of the model fitted.
void WriteComparison(int q, bool alone, bool failed, double logLikelihood, double initial, int parameters)
{
    if (failed) {
        ScreenAndReport("\n" + CandidateName(q) + "   ERROR : SINGULAR MATRIX");
        CandidatePValue[q] = 1.0;
        CandidateLogPValue[q] = 0.0;
        return;
    }
    const double base = alone ? initial : AcceptedLogLikelihood;
    const int degreesOfFreedom = parameters - (alone ? 0 : PreviousParameterCount);
    const double chiSquare = 2.0 * (logLikelihood - base);
    CandidatePValue[q] = ChiSquareTail(chiSquare, degreesOfFreedom, CandidateLogPValue[q]);
    CandidateLogLikelihood[q] = logLikelihood;
    ScreenAndReport("\n" + CandidateName(q) + FieldText(logLikelihood, 20, 4) + FieldText(chiSquare, 15, 4) +
                    IntegerText(degreesOfFreedom, 8) + FieldText(CandidatePValue[q], 15, 4));
}

// Fits the model laid out in the TermTable silently and writes candidate q's row.
void CompareCandidate(int q, bool alone)
{
    double logLikelihood = 0.0;
    int16_t cycles = 0;
    bool failed = false;
    FitCandidate(logLikelihood, cycles, failed, false);
    KeepCandidateFit(CandidateFits[q]);
    WriteComparison(q, alone, failed, logLikelihood, InitialLogLikelihood, ParameterLayout.ParameterCount);
}

#if !defined(RISKFIT_COPROCESSOR)
// The comparisons of a step on side fits: each thread fits whole candidate
// models, one at a time on a side fit of its own (one thread each, so every
// candidate has the numbers of a fit on one thread), while the program's
// thread writes the rows in the typed order as they are ready, also between
// fits of its own and while it waits for the workers' last ones, so that a
// MORE pause keeps no worker waiting. The accepted terms in the TermTable
// and the records stay as they are.
constexpr int MaxSideFits = 64;
SideFit* SideFits[MaxSideFits];
int SideFitCount = 0;

struct ComparisonResult {
    bool Failed;
    double LogLikelihood, Initial;
    int Parameters;
};
int Pending[MaxTerms];   // the candidates of the step, in typed order
int PendingCount = 0;
int Accepted = 0;        // terms of the accepted model, TermTable [1..Accepted]
bool Alone = false;
ComparisonResult Results[MaxTerms + 1];
std::atomic<bool> Ready[MaxTerms + 1];
int Written = 0;         // Pending [0..Written - 1] have their rows

void WriteReadyRows()
{
    while (Written < PendingCount && Ready[Pending[Written]].load(std::memory_order_acquire)) {
        const int q = Pending[Written++];
        const ComparisonResult& r = Results[q];
        WriteComparison(q, Alone, r.Failed, r.LogLikelihood, r.Initial, r.Parameters);
    }
}

// While the program's thread waits for the workers' last fits.
void WriteRowsWhileWaiting(void*)
{
    WriteReadyRows();
}

void CompareOnWorker(int k, void*)
{
    const int q = Pending[k];
    SideFit* fit = SideFits[WorkerIndex()];
    ModelTerm terms[MaxTerms + 1];
    std::copy(TermTable.Terms + 1, TermTable.Terms + Accepted + 1, terms + 1);
    terms[Accepted + 1] = Candidates[q];
    int16_t cycles = 0;
    ComparisonResult& result = Results[q];
    FitOnSide(fit, terms, Accepted + 1, cycles, result.Failed, result.LogLikelihood);
    result.Initial = SideFitInitialLogLikelihood(fit);
    result.Parameters = ParameterCountOf(terms, Accepted + 1);
    FittedCandidate& kept = CandidateFits[q];
    kept.Failed = result.Failed;
    kept.Cycles = cycles;
    kept.LogLikelihood = result.LogLikelihood;
    kept.ScoreStatistic = SideFitScoreStatistic(fit);
    kept.InitialLogLikelihood = result.Initial;
    CopySideFit(fit, kept.Coefficients, kept.Information);
    // The program's fit state ends as that of the last model fitted.
    if (k == PendingCount - 1)
        TakeSideFit(fit);
    Ready[q].store(true, std::memory_order_release);
    if (WorkerIndex() == 0)
        WriteReadyRows();
}

void EndSideFits()
{
    FreeSideFits(SideFits, SideFitCount);
    SideFitCount = 0;
}

// The side fits for the threads there are; fewer than two, none.
void StartSideFits()
{
    const int threads = std::min(SideFitThreads(), MaxSideFits);
    SideFitCount = threads >= 2 && NewSideFits(SideFits, threads) ? threads : 0;
}

// The candidates not entered, each with the accepted terms [1..accepted]
// first; false when there are no side fits to do it with.
bool CompareOnSideFits(int count, int accepted, bool alone)
{
    if (SideFitCount < 2)
        return false;
    int widest = 0;
    ModelTerm terms[MaxTerms + 1];
    std::copy(TermTable.Terms + 1, TermTable.Terms + accepted + 1, terms + 1);
    for (int q = 1; q <= count; ++q)
        if (!Entered[q]) {
            terms[accepted + 1] = Candidates[q];
            widest = std::max(widest, ParameterCountOf(terms, accepted + 1));
        }
    const int usable = PrepareSideFits(SideFits, SideFitCount, widest);
    if (usable < 2)
        return false;
    PendingCount = 0;
    for (int q = 1; q <= count; ++q) {
        if (Entered[q]) {
            CandidatePValue[q] = 1.0;
            continue;
        }
        Ready[q].store(false, std::memory_order_relaxed);
        Pending[PendingCount++] = q;
    }
    Accepted = accepted;
    Alone = alone;
    Written = 0;
    RunOnWorkers(PendingCount, usable, CompareOnWorker, nullptr, WriteRowsWhileWaiting);
    WriteReadyRows();
    if (PendingCount > 0) {
        // The term table and layout as the last comparison left them.
        TermTable.Terms[accepted + 1] = Candidates[Pending[PendingCount - 1]];
        LayOutModel(accepted + 1);
        TermTable.TermCount = static_cast<int16_t>(accepted);
    }
    return true;
}
#else
void StartSideFits() {}
void EndSideFits() {}
bool CompareOnSideFits(int, int, bool) { return false; }
#endif

void WriteHeadings()
{
    // The records complete on every candidate: the only ones any fit sees.
    const std::string keys = "TIME VARIABLE = " + VariableNames[TimeVariable] +
                             "    CENSORSHIP = " + VariableNames[CensorVariable] +
                             "\nRECORDS IN ANALYSIS = " + IntegerText(RecordCount);
    const std::string step = "STEP 0 : UNIVARIATE COMPARISONS";
    ConsoleClearScreen();
    WaitShown = false;
    WriteScreenPage("FORWARD ADDITION MODE:\n" + keys + "\n\n" + step + "\n\n\n" + ColumnTitles("TERM"));
    PageAwaitsRow = true;
    ShowPage();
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
    // The model entered is the one its comparison fitted.
    double logLikelihood = 0.0;
    bool failed = false;
    ReportFittedCandidate(CandidateFits[b], logLikelihood, failed);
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
    if (CompareOnSideFits(count, accepted, false))
        return;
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
            ChooseCandidate(CandidatePValue, CandidateLogPValue, count, ProgramParameters.EntryCriterion);
        if (best == 0)
            return true;
        if (!EnterCandidate(best, step))
            return false;
        CompareRemaining(count);
    }
}

} // namespace

int ChooseCandidate(const double* pValues, const double* logPValues, int count, double criterion)
{
    int best = 0;
    double smallest = 1.0;
    for (int q = 1; q <= count; ++q) {
        // A code of ChiSquareTail is no evidence: a statistic below zero
        // (no gain but rounding) or a candidate that adds no parameter.
        const double p = pValues[q] < 0.0 ? 1.0 : pValues[q];
        if (!(p < criterion))
            continue;
        // Tails that underflowed keep their order only in their logarithms:
        // a term of many degrees of freedom and a larger chi-square can have
        // the larger P.
        const bool bothUnderflowed = p < DBL_MIN && smallest < DBL_MIN;
        if (bothUnderflowed ? logPValues[q] < logPValues[best] : p < smallest) {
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
        WriteOnPage(text.substr(start, end - start));
        if (ConsoleWhereY() >= ConsoleWindowRows()) {
            const int32_t pause = ClockMilliseconds();
            MorePrompt();
            PausedMilliseconds += MillisecondsSince(pause);
            ConsoleClearScreen();
            ConsoleGotoXY(1, 2); // row 1 keeps the markers
            WaitShown = false;
            PageAwaitsRow = true;
        } else
            Write("\n");
        start = end + 1;
    }
    WriteOnPage(text.substr(start));
    ShowPage();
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
        CandidateLogPValue[q] = 0.0;
        CandidateLogLikelihood[q] = 0.0;
    }
    PreviousParameterCount = 0;
    AcceptedLogLikelihood = 0.0;
    InitialLogLikelihood = 0.0;

    WriteHeadings();
    PrepareCandidateColumns(Candidates, count);
    StartSideFits();
    if (!CompareOnSideFits(count, 0, true))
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
    EndSideFits();
    ReleaseCandidateColumns();
    // The menu's redraw would wipe the last tables before they are read.
    MorePrompt();
}
