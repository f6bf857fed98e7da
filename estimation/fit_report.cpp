// The fitted-model report: coefficients, standard errors, Wald tests and
// relative risks with confidence limits, then the global tests, the criteria
// and the key variables.
//
// Inputs: Coefficients, the covariance matrix left in InformationMatrix,
// InitialLogLikelihood, PreviousLikelihoodRatio, PreviousParameterCount, the
// ParameterLayout, the TermTable (add mode), the key variables, the
// ProgramParameters and RecordCount. Output: PreviousLikelihoodRatio.
//
// Two layouts: three screen pages of at most 80 columns, and one 129-column
// table for the printer or a file.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "estimation/report_pieces.h"
#include "model/model_terms.h"
#include "platform/platform.h"

// Turns the state left by a finished fit into text, on the screen, in the report file or both.
// RowOf derives one parameter's statistics from its coefficient and its diagonal element of the
// inverse matrix, and small functions turn them into fixed-width fields whose widths must match
// those of the headings. ReportFit puts these together: a table split over two screen pages or one
// wide table, each followed by the same closing block. It has to run while InformationMatrix still
// holds the inverse and before PreviousParameterCount is updated. Its last step replaces
// PreviousLikelihoodRatio, which the closing block reads.
ParameterRow RowOf(int k)
{
    ParameterRow row;
    row.Coefficient = Coefficients[k];
    row.StandardError = std::sqrt(InformationMatrix[PackedIndex(k, k)]);
    row.ZScore = row.Coefficient / row.StandardError;
    // No absolute value is needed: NormalTail works from x squared and |x|, so a negative score
    // gives the tail of its mirror image. A Z-score of 2 or -2 gives about 2 * 0.0228 = 0.0455.
    // From 5 upwards NormalTail returns exactly 0.
    row.PValue = 2.0 * NormalTail(row.ZScore);
    // Unlike the two limits this exponential has no guard and becomes infinite for a coefficient
    // above about 709; RatioOrNotDetermined catches that when the value is printed.
    row.RelativeRisk = std::exp(row.Coefficient);
    row.Lower = LowerLimit(row.Coefficient, row.StandardError);
    row.Upper = UpperLimit(row.Coefficient, row.StandardError);
    return row;
}

std::string Fixed4(double value, int width) { return RealText(value, width, 4); }
std::string Field4(double value, int width) { return FieldText(value, width, 4); }

// A value the exponential could not represent prints "ND" like an
// undetermined limit, so the report never shows "inf".
std::string RatioOrNotDetermined(double value)
{
    if (!std::isfinite(value) || value == NotDetermined)
        return RightAligned("ND", 12);
    return RatioText(value);
}

std::string ReferenceField(int k)
{
    // An unlisted kind gives an empty string, not 15 blanks. That shifts nothing, because
    // RiskFields puts this column last.
    switch (ParameterLayout.ParameterKind[k]) {
    case BaselineDummy:
        return RightAligned("BASELINE", 15);
    case PrecedingDummy:
        return RightAligned("PRECEDING", 15);
    case InteractionDummy:
        return RightAligned("INT.TERM.", 15);
    default:
        return {};
    }
}

std::string CutpointAndTerm(int k)
{
    // These 12 + 18 = 30 columns stand under CUTPOINT and TERM of EstimateHeadings; a changed
    // width has to change in both places.
    return RightAligned(ParameterLayout.CutpointLabel[k], 12) + RightAligned(ParameterLayout.TermLabel[k], 18);
}

std::string EstimateFields(const ParameterRow& row)
{
    return Field4(row.Coefficient) + Field4(row.StandardError) + Field4(row.ZScore) + Field4(row.PValue);
}

// Built on first use, not before main: a static string built at start-up
// could fail for memory before the program can say so.
const std::string& CoefficientHeadings()
{
    static const std::string text = RightAligned("COEFF.", 12) + RightAligned("S.E.", 12) +
                                    RightAligned("Z-SCORE", 12) + RightAligned("P-VALUE", 12);
    return text;
}
const std::string& CoefficientUnderlines()
{
    static const std::string text = RightAligned("------", 12) + RightAligned("----", 12) +
                                    RightAligned("-------", 12) + RightAligned("-------", 12);
    return text;
}

std::string LikelihoodLines(double logLikelihood, int16_t cycle)
{
    std::string text;
    text += "LOG-LIKELIHOOD (CYCLE  1) = " + Fixed4(InitialLogLikelihood) + "\n";
    text += "LOG-LIKELIHOOD (CYCLE " + IntegerText(cycle, 2) + ") = " + Fixed4(logLikelihood) + "\n";
    text += "\n";
    // The deviance form: a log-likelihood of -90 prints as 180.
    text += "-2*MAXIMIZED LOG-LIKELIHOOD= " + Fixed4(-2.0 * logLikelihood) + "\n";
    return text;
}

std::string TestHeadings(bool withVariables)
{
    // The label takes 21 columns, the width to which the callers of TestLine pad their names. With
    // 12, 7 and 11 more, the VARIABLES heading starts after column 51.
    std::string text = "       TEST          " + RightAligned("STATISTIC", 12) + RightAligned("D.F.", 7) +
                       RightAligned("P-VALUE", 11);
    if (withVariables)
        text += RightAligned("VARIABLES", 18);
    text += "\n       ----          " + RightAligned("---------", 12) + RightAligned("----", 7) +
            RightAligned("-------", 11);
    if (withVariables)
        text += RightAligned("---------", 18);
    return text + "\n";
}

std::string TestLine(const char* name, double statistic, int degreesOfFreedom)
{
    // The line is left without a newline so that the caller can append the names of the added
    // terms. ChiSquareTail answers arguments outside its range with a negative code, which appears
    // in the P-value column: -1 for degrees of freedom below 1, -2 for more than 30, -3 for a
    // negative statistic.
    return name + Field4(statistic) + IntegerText(degreesOfFreedom, 7) +
           Field4(ChiSquareTail(statistic, degreesOfFreedom), 11);
}

namespace {

std::string LimitField(int k, double limit)
{
    // The label alone decides this: such a row shows a dash in both limit columns, whatever RowOf
    // computed for them. The two blanks after the dash move it in from the column's right edge.
    if (ParameterLayout.CutpointLabel[k] == "INTER.")
        return RightAligned("-  ", 12);
    return RatioOrNotDetermined(limit);
}

std::string RiskFields(int k, const ParameterRow& row)
{
    return RatioOrNotDetermined(row.RelativeRisk) + LimitField(k, row.Lower) + LimitField(k, row.Upper) +
           ReferenceField(k);
}

const std::string& EstimateHeadings()
{
    static const std::string text = RightAligned("CUTPOINT", 12) + RightAligned("TERM", 18) + CoefficientHeadings();
    return text;
}
const std::string& EstimateUnderlines()
{
    static const std::string text = RightAligned("--------", 12) + RightAligned("----", 18) + CoefficientUnderlines();
    return text;
}
const std::string& RiskHeadings()
{
    static const std::string text = RightAligned("EXP(COEFF)", 12) + RightAligned("LOWER", 12) +
                                    RightAligned("UPPER", 12) + RightAligned("REF.CATEG.", 15);
    return text;
}

// The closing block goes to the console on page 3 and to the ReportFile.
void Emit(bool toConsole, const std::string& text)
{
    if (toConsole)
        Write(text);
    else
        ReportWrite(text);
}

const std::string& NameOf(int variable)
{
    static const std::string none;
    // Variables count from 1. A number outside the table, such as 0, gives the shared empty name,
    // which is static so that the returned reference stays valid.
    return variable >= 1 && variable <= MaxVariables ? VariableNames[variable] : none;
}

std::string TermName(const ModelTerm& term)
{
    std::string name = RightAligned(NameOf(term.FirstVariable), 9);
    // A second variable of 0 marks a term of one variable. Padding only the first name to 9 keeps
    // terms apart when they are strung together: AGE, then SEX*DOSE, gives "      AGE
    // SEX*DOSE".
    if (term.SecondVariable != 0)
        name += "*" + NameOf(term.SecondVariable);
    return name;
}

std::string CriteriaText(int32_t t0, int32_t t1, int16_t cycle)
{
    std::string text;
    text += "CRITERIA AND MODEL-BUILDING CHARACTERISTICS:\n";
    text += "-------------------------------------------\n";
    text += "TOLERANCE ................... " + RealText(ProgramParameters.InversionTolerance, 15, 10) + "\n";
    text += "CONVERGENCE ................. " + RealText(ProgramParameters.ConvergenceCriterion, 15, 10) + "\n";
    text += "ITERATIONS .................. " + IntegerText(ProgramParameters.IterationLimit, 15) + "\n";
    // One column narrower than its neighbours, since the percent sign fills the fifteenth.
    text += "CONFIDENCE LEVEL ............ " + IntegerText(ProgramParameters.ConfidenceLevel, 14) + "%\n";
    text += "RECORDS IN ANALYSIS ......... " + IntegerText(RecordCount, 15) + "\n";
    text += "ERROR OR WARNING MESSAGES ... ";
    // Reaching the iteration limit is the whole test here, and FitModel passes the same comparison
    // to KeepLastModel, so the two should change together. The literal is already 15 characters
    // long, like the padded NONE.
    text += cycle == ProgramParameters.IterationLimit ? std::string(" NO CONVERGENCE") : RightAligned("NONE", 15);
    text += "\n";
    text += "RESPONSE .................... " + RightAligned(NameOf(CensorVariable), 15) + "\n";
    text += "TIME VARIABLE ............... " + RightAligned(NameOf(TimeVariable), 15) + "\n";
    // A fit across midnight gives a negative time: the clock starts again at 0.
    const double seconds = (static_cast<double>(t1) - static_cast<double>(t0)) / 1000.0;
    text += "PROC. TIME (SECONDS) ........ " + RealText(seconds, 15, 3) + "\n";
    return text;
}

void WriteClosingBlock(bool toConsole, int32_t t0, int32_t t1, double logLikelihood, double scoreStatistic,
                       int16_t cycle)
{
    const int p = ParameterLayout.ParameterCount;
    // Twice the gain over the first cycle: from -100 to -90 gives 20, tested on all p parameters.
    const double lr = 2.0 * (logLikelihood - InitialLogLikelihood);
    std::string text = LikelihoodLines(logLikelihood, cycle) + "\n\n" + TestHeadings(true);
    text += TestLine("SCORE                ", scoreStatistic, p) + "\n";
    text += TestLine("LIKELIHOOD RATIO     ", lr, p) + "\n";
    if (TermTable.AddingTerms) {
        // The gain of the added terms alone. If the last fit had a ratio of 14 with 2 parameters
        // and this one has 20 with 3, the line tests 6 on 1 degree of freedom. Both previous
        // values must still be those of the last fit at this point.
        text += TestLine("LIKELIHOOD RATIO     ", lr - PreviousLikelihoodRatio, p - PreviousParameterCount);
        const int first = TermTable.PreviousTermCount < 0 ? 0 : TermTable.PreviousTermCount;
        const int last = TermTable.TermCount > MaxTerms ? MaxTerms : TermTable.TermCount;
        // Terms count from 1, so the new ones follow the previous count: with 2 terms before and 4
        // now, terms 3 and 4 are named. The clamps above keep the index inside the table.
        for (int t = first + 1; t <= last; ++t)
            text += TermName(TermTable.Terms[t]);
    }
    text += "\n\n";
    Emit(toConsole, text + CriteriaText(t0, t1, cycle));
}

} // namespace

std::string RatioText(double value)
{
    const double magnitude = std::fabs(value);
    // From 10000000 on the 3 decimals would fill the field and touch the
    // column before: the scientific form keeps its blank.
    const std::string fixed = RealText(value, 0, 3);
    // A NaN fails this comparison and so reaches the ND case below.
    if (magnitude >= 0.001 && fixed.size() < 12)
        return RightAligned(fixed, 12);
    if (!std::isfinite(value))
        return RightAligned("ND", 12);
    // Let the C library round the mantissa (9.9996E-4 becomes 1.000E-3), then
    // lay the exponent out with its sign and four digits.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3E", magnitude);
    std::string text = buffer;
    const std::string::size_type e = text.find('E');
    // The exponent is read back from the rounded text, not computed from the value, so that it
    // agrees with the mantissa: 0.00099996 becomes 1.000E-03, hence -3.
    const int exponent = std::atoi(text.c_str() + e + 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    // Sign, five characters of mantissa and six of exponent fill the 12 columns exactly. A limit
    // of 0 prints as " 0.000E+0000".
    return (value < 0 ? "-" : " ") + text.substr(0, e) + tail;
}

std::string WideTableHeadings()
{
    // The widths add up to 30 for the labels, 48 for the estimates and 51 for the risks, 129 in
    // all.
    return EstimateHeadings() + RiskHeadings() + "\n" + EstimateUnderlines() + RightAligned("----------", 12) +
           RightAligned("----------", 12) + RightAligned("----------", 12) + RightAligned("------------", 15);
}

void ReportFit(bool showReport, int32_t t0, int32_t t1, double logLikelihood, double scoreStatistic, int16_t cycle)
{
    // The clamp keeps every k in the loops below within the parameter arrays.
    const int p = ParameterLayout.ParameterCount < 0 ? 0
                  : ParameterLayout.ParameterCount > MaxParameters ? MaxParameters
                                                                   : ParameterLayout.ParameterCount;
    const bool console = DestinationIsConsole();

    // The screen pages depend on showReport alone, the wide table on the destination alone. With a
    // file as destination both may be written; with the console and showReport false, nothing is.
    if (showReport) {
        ConsoleClearScreen();
        WriteLine();
        WriteLine(std::string("RISKFIT") + " - " + "MULTIVARIATE SURVIVAL DATA ANALYSIS");
        WriteLine("TITLE: " + Title);
        WriteLine();
        WriteLine(EstimateHeadings());
        Write(EstimateUnderlines());
        for (int k = 1; k <= p; ++k)
            Write("\n" + CutpointAndTerm(k) + EstimateFields(RowOf(k)));
        MorePrompt();

        ConsoleClearScreen();
        WriteLine();
        WriteLine(RightAligned("TERM", 18) + RiskHeadings());
        WriteLine(RightAligned("----", 18) + RightAligned("----------", 12) + RightAligned("-----", 12) +
                  RightAligned("-----", 12) + RightAligned("----------", 15));
        for (int k = 1; k <= p; ++k)
            Write("\n" + RightAligned(ParameterLayout.TermLabel[k], 18) + RiskFields(k, RowOf(k)));
        WriteLine();
        MorePrompt();

        ConsoleClearScreen();
        WriteLine();
        WriteClosingBlock(true, t0, t1, logLikelihood, scoreStatistic, cycle);
        // The first two pages always pause because the next one clears the screen. After the last,
        // the pause is needed only when the console is the destination.
        if (console)
            MorePrompt();
    }

    if (!console) {
        NewReportPage();
        ReportWrite(Title + "\n\n");
        std::string table = WideTableHeadings();
        for (int k = 1; k <= p; ++k) {
            const ParameterRow row = RowOf(k);
            table += "\n" + CutpointAndTerm(k) + EstimateFields(row) + RiskFields(k, row);
        }
        ReportWrite(table + "\n\n");
        WriteClosingBlock(false, t0, t1, logLikelihood, scoreStatistic, cycle);
    }

    // Set on every call, even when nothing was printed, and only after the closing blocks, of
    // which there may be two: an earlier update would make their added-terms line compare this fit
    // with itself.
    PreviousLikelihoodRatio = 2.0 * (logLikelihood - InitialLogLikelihood);
}
