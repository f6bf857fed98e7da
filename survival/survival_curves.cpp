// Main-menu item 14, option 1: Kaplan-Meier curves of the records in
// analysis, all together or by the groups of a variable, with the log-rank
// test, a life table per group, a text plot and an SVG picture file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "survival/curve_layout.h"
#include "survival/survival.h"

namespace {

// Width of the GROUP column in the summary. ShortestText also cuts its labels to it, so the
// heading text in SummaryText has to change along with this constant.
constexpr int LabelWidth = 12;
constexpr int LifeTableRows = 10;
constexpr int LifeTablesPerPage = 3;
constexpr int ReportPlotWidth = 70, ReportPlotHeight = 20;
constexpr int ScreenPlotWidth = 78;

// The next prompt on a line of its own; past the bottom row on a fresh
// screen, so that the dialogue never scrolls.
void NextPromptLine()
{
    if (ConsoleWhereY() >= ConsoleWindowRows()) {
        ShowTitleBox();
        return;
    }
    WriteLine();
}

int AskGroupingVariable()
{
    return AskVariableOrNone("Group by variable? ([ENTER] for none) ", NextPromptLine);
}

// Asks until the answer can be used: an empty name (no picture), a name FileExists does not
// report, or an existing one confirmed with Y. After N the loop starts over with an empty field.
// Nothing is written here; SurvivalCurves writes the picture as its last step and skips it when
// the name is empty.
std::string AskPictureFile()
{
    for (;;) {
        NextPromptLine();
        Write("Picture file? ([ENTER] if none) ");
        std::string name;
        EditLine(name, "", 45);
        if (name.empty() || !FileExists(name))
            return name;
        Write("   File already exists. Overwrite? (Y/N) ");
        if (ReadChoice("YN") == 'Y')
            return name;
    }
}

// The shortest text that reads back as the value.
std::string ShortestText(float value)
{
    char text[32];
    // Nine significant digits tell any two finite floats apart, so a match comes by then at the
    // latest. The comparison is made in float: 0.1f widened to double differs from 0.1, but "0.1"
    // read back and narrowed equals it, so one digit is enough there.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (static_cast<float>(std::strtod(text, nullptr)) == value)
            break;
    }
    return std::string(text).substr(0, LabelWidth);
}

// Records and GroupOf run in parallel, and group g has its label at Labels[g - 1]. When TooMany is
// set, Labels is empty and GroupOf holds only its initial 1s, so a caller must test TooMany before
// using the rest.
struct Grouping {
    std::vector<int32_t> Records;  // ascending by time
    std::vector<int> GroupOf;      // 1-based, per entry of Records
    std::vector<std::string> Labels;
    bool TooMany = false;
};

// The records in analysis by ascending time: the store's order reversed
// where it is sorted (after every regrouping it is), else sorted here.
std::vector<int32_t> RecordsByTime(int variable)
{
    std::vector<int32_t> records;
    records.reserve(static_cast<std::size_t>(RecordCount));
    bool sorted = true;
    // Records whose value of the grouping variable is missing are dropped here, so they enter
    // neither the curves, nor the log-rank test, nor the largest time.
    for (int r = RecordCount; r >= 1; --r) {
        if (HasMissingValue(variable) && RecordValue(r, variable) == MissingValue[variable])
            continue;
        // Comparing a record with the last one kept is enough: when no neighbours are out of
        // order, the whole list ascends. Equal times count as in order.
        if (!records.empty() && RecordValue(r, TimeVariable) < RecordValue(records.back(), TimeVariable))
            sorted = false;
        records.push_back(r);
    }
    // The stable sort leaves equal times in reversed store order, the same order they have when no
    // sort is needed.
    if (!sorted)
        std::stable_sort(records.begin(), records.end(), [](int32_t a, int32_t b) {
            return RecordValue(a, TimeVariable) < RecordValue(b, TimeVariable);
        });
    return records;
}

// Numbers the groups from 1 in one of three ways: without a variable all records form group 1, a
// variable with more than one category uses its categories, and otherwise each distinct value
// becomes a group. MaxCurveGroups is checked only in the last case.
Grouping GroupRecords(int variable)
{
    Grouping grouping;
    grouping.Records = RecordsByTime(variable);
    const std::size_t n = grouping.Records.size();
    grouping.GroupOf.assign(n, 1);
    if (variable == 0) {
        grouping.Labels.push_back("ALL RECORDS");
        return grouping;
    }
    if (CategoryCount[variable] > 1) {
        // A category gets its label even when no record falls in it, so that category numbers can
        // index Labels and the curves directly; such a group ends up with a curve of 0 records. A
        // variable AGE with two categories gives AGE(1) and AGE(2).
        const int categories = std::min<int>(CategoryCount[variable], CutpointSlots);
        for (int k = 1; k <= categories; ++k)
            grouping.Labels.push_back(VariableNames[variable] + "(" + std::to_string(k) + ")");
        for (std::size_t i = 0; i < n; ++i)
            grouping.GroupOf[i] = CategoryOf(RecordValue(grouping.Records[i], variable), variable);
        return grouping;
    }
    std::vector<float> values;
    for (int32_t r : grouping.Records) {
        const float v = RecordValue(r, variable);
        if (std::find(values.begin(), values.end(), v) == values.end()) {
            // Reached only by a new value, so exactly MaxCurveGroups distinct values still pass.
            if (values.size() == MaxCurveGroups) {
                grouping.TooMany = true;
                return grouping;
            }
            values.push_back(v);
        }
    }
    // Puts the groups in ascending order of value and is required by lower_bound below. With the
    // values 1, 2 and 5, a record holding 5 is found at index 2 and gets group 3.
    std::sort(values.begin(), values.end());
    for (float v : values)
        grouping.Labels.push_back(ShortestText(v));
    for (std::size_t i = 0; i < n; ++i)
        grouping.GroupOf[i] = static_cast<int>(
            std::lower_bound(values.begin(), values.end(), RecordValue(grouping.Records[i], variable)) -
            values.begin() + 1);
    return grouping;
}

std::string LimitText(double value)
{
    return std::isnan(value) ? RightAligned("NOT REACHED", 13) : FieldText(value, 13, 2);
}

// NaN becomes blanks of the full width, so the columns after it keep their place. The life table
// needs this for the standard error and limits once survival is 0.
std::string OptionalText(double value, int width, int decimals)
{
    return std::isnan(value) ? std::string(static_cast<std::size_t>(width), ' ') : FieldText(value, width, decimals);
}

std::string SummaryText(const CurveSet& set, double z)
{
    std::string text = set.Heading + "\n\n";
    text += "       GROUP          N     EVENTS       MEDIAN        LOWER        UPPER\n";
    text += "       -----          -     ------       ------        -----        -----\n";
    for (std::size_t g = 0; g < set.Curves.size(); ++g) {
        const GroupCurve& curve = set.Curves[g];
        const MedianEstimate median = MedianSurvival(curve, z);
        text += RightAligned(set.Labels[g], LabelWidth) + IntegerText(curve.Records, 11) +
                IntegerText(curve.Events, 11) + LimitText(median.Median) + LimitText(median.Lower) +
                LimitText(median.Upper) + "\n";
    }
    if (!set.LogRankLine.empty())
        text += "\n" + set.LogRankLine + "\n";
    return text;
}

std::string LifeTableText(const CurveSet& set, std::size_t g, double z)
{
    std::string text = "\nLIFE TABLE OF GROUP " + set.Labels[g] + "\n\n";
    text += "        TIME  AT RISK   EVENTS  SURVIVAL      S.E.     LOWER     UPPER\n";
    text += "        ----  -------   ------  --------      ----     -----     -----\n";
    // Row k counts the events after the previous row's time up to its own, so no event is counted
    // twice. Starting below every time puts events at time 0 in the first row too. With a largest
    // time of 50 the rows stand at 5, 10 ... 50, and the second counts events after 5 up to 10.
    double after = -HUGE_VAL;
    for (int k = 1; k <= LifeTableRows; ++k) {
        // The largest time is taken over all groups, so their tables share the same rows. It comes
        // from a float, so the product is exact in double and row 10 falls exactly on it, with the
        // events at that time included.
        const double time = set.LargestTime * k / LifeTableRows;
        const LifeTableRow row = LifeTableAt(set.Curves[g], time, after, z);
        text += FieldText(row.Time, 12, 2) + IntegerText(row.AtRisk, 9) + IntegerText(row.Events, 9) +
                FieldText(row.Survival, 10, 4) + OptionalText(row.StandardError, 10, 4) +
                OptionalText(row.Lower, 10, 4) + OptionalText(row.Upper, 10, 4) + "\n";
        after = time;
    }
    return text;
}

void AddLogRank(const Grouping& grouping, int variable, CurveSet& set)
{
    if (variable == 0)
        return;
    const std::size_t n = grouping.Records.size();
    std::vector<double> times(n);
    std::vector<uint8_t> events(n);
    for (std::size_t i = 0; i < n; ++i) {
        times[i] = RecordValue(grouping.Records[i], TimeVariable);
        events[i] = RecordValue(grouping.Records[i], CensorVariable) == ResponseValue;
    }
    const LogRankResult test = LogRankTest(times.data(), events.data(), grouping.GroupOf.data(),
                                           static_cast<int>(n), static_cast<int>(grouping.Labels.size()));
    set.LogRank = test;
    // The result stays in the set even in this case; only the P-value is skipped, as the
    // chi-square distribution needs at least 1 degree of freedom.
    if (test.DegreesOfFreedom < 1) {
        set.LogRankLine = "LOG-RANK TEST: FEWER THAN TWO GROUPS WITH EVENTS";
        return;
    }
    set.LogRankLine = "LOG-RANK TEST: CHI-SQUARE = " + FieldText(test.ChiSquare, 12, 4) + "   D.F. = " +
           IntegerText(test.DegreesOfFreedom, 3) + "   P-VALUE = " +
           FieldText(ChiSquareTail(test.ChiSquare, test.DegreesOfFreedom), 8, 4);
}

// Appends to set.Curves and only ever raises set.LargestTime, so the caller has to pass a fresh
// set.
void BuildCurves(const Grouping& grouping, int variable, CurveSet& set)
{
    set.Heading = "SURVIVAL CURVES (KAPLAN-MEIER) BY " + (variable == 0 ? std::string("ALL RECORDS") : VariableNames[variable]);
    set.Labels = grouping.Labels;
    const int groups = static_cast<int>(grouping.Labels.size());
    std::vector<std::vector<double>> times(groups);
    std::vector<std::vector<uint8_t>> events(groups);
    // Records ascends by time, so each group's share of it does too. KaplanMeier requires that
    // order, and no sort per group is needed.
    for (std::size_t i = 0; i < grouping.Records.size(); ++i) {
        const int32_t r = grouping.Records[i];
        const int g = grouping.GroupOf[i] - 1;
        times[g].push_back(RecordValue(r, TimeVariable));
        events[g].push_back(RecordValue(r, CensorVariable) == ResponseValue);
        set.LargestTime = std::max(set.LargestTime, static_cast<double>(RecordValue(r, TimeVariable)));
    }
    for (int g = 0; g < groups; ++g)
        set.Curves.push_back(KaplanMeier(times[g].data(), events[g].data(), static_cast<int>(times[g].size())));
    AddLogRank(grouping, variable, set);
}

// The plot on a screen of its own: the heading in row 1, the plot in the
// rows below it down to the last, the MORE marker at its place.
void ShowPlot(const CurveSet& set)
{
    const int rows = ConsoleWindowRows();
    const int legend = LegendLineCount(set, ScreenPlotWidth);
    // The heading takes one row and the legend its own lines: 25 rows with 2 legend lines leave a
    // plot height of 22. In a very small window the minimum of 5 can ask for more rows than there
    // are; the loop below then stops at the last row.
    const std::vector<std::string> lines = CurvePlot(set, ScreenPlotWidth, std::max(5, rows - 1 - legend));
    ConsoleClearScreen();
    WriteAt(set.Heading, 1, 1);
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + 2 <= rows; ++i)
        WriteAt(lines[i], 1, static_cast<int>(i) + 2);
    MorePrompt();
}

void ReportCurves(const CurveSet& set, double z)
{
    NewReportPage();
    ReportWrite(SummaryText(set, z));
    for (std::size_t g = 0; g < set.Curves.size(); ++g) {
        // The first three tables follow the summary on its page; a new page starts before the 4th,
        // the 7th and so on.
        if (g > 0 && g % LifeTablesPerPage == 0)
            NewReportPage();
        ReportWrite(LifeTableText(set, g, z));
    }
    NewReportPage();
    std::string plot = set.Heading + "\n\n";
    for (const std::string& line : CurvePlot(set, ReportPlotWidth, ReportPlotHeight))
        plot += line + "\n";
    ReportWrite(plot);
}

void WritePicture(const CurveSet& set, const std::string& name)
{
    const std::string svg = CurvePicture(set, Title);
    const int error = WriteWholeFile(name, std::vector<uint8_t>(svg.begin(), svg.end()));
    if (error != 0)
        ShowFileProblem("   Picture file " + name + " could not be written: " + FileErrorText(error) + ".");
}

} // namespace

// Leaves the set untouched when it returns false, and leaves it to the caller to tell the user.
bool CurvesOf(int variable, CurveSet& set)
{
    const Grouping grouping = GroupRecords(variable);
    if (grouping.TooMany)
        return false;
    BuildCurves(grouping, variable, set);
    return true;
}

void SurvivalCurves()
{
    ShowTitleBox(); // below the menu the dialogue would reach the bottom row
    const int variable = AskGroupingVariable();
    const std::string picture = AskPictureFile();
    CurveSet set;
    ShowWaitInPlace(true);
    const bool grouped = CurvesOf(variable, set);
    // Switched off before the result is looked at, so the marker is gone on both ways out.
    ShowWaitInPlace(false);
    if (!grouped) {
        NextPromptLine();
        WriteLine("More than 10 groups: define cut points for the variable with item 6.");
        WaitKey();
        return;
    }
    const double z = ProgramParameters.ConfidenceZ;

    std::string text = SummaryText(set, z);
    for (std::size_t g = 0; g < set.Curves.size(); ++g)
        text += LifeTableText(set, g, z);
    ConsoleClearScreen();
    ConsoleGotoXY(1, 2); // row 1 keeps the markers
    WriteScreenPage(text);
    // Holds the tables until a key is pressed; ShowPlot clears the screen.
    MorePrompt();
    ShowPlot(set);
    // With the console as destination the tables and the plot have already been shown, so a second
    // copy is written only for another destination.
    if (!DestinationIsConsole())
        ReportCurves(set, z);
    if (!picture.empty())
        WritePicture(set, picture);
}
