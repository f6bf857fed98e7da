// The drawings of the survival curves: the text plot of the screen and the
// report, and the SVG picture file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/text.h"
#include "platform/platform.h"
#include "survival/curve_layout.h"

namespace {

constexpr int LabelMargin = 4; // "1.0 " before the axis

// S just after `time`: 1 before the first point.
double SurvivalAt(const GroupCurve& curve, double time)
{
    // The points must stand in ascending time, since the search stops at the first later one. A
    // point at exactly `time` counts, and past the last point its survival holds.
    double survival = 1.0;
    for (const CurvePoint& point : curve.Points) {
        if (point.Time > time)
            break;
        survival = point.Survival;
    }
    return survival;
}

// Packs the `mark = label` items into lines of at most `width`. An item wider than that is not cut
// but gets a line of its own.
std::vector<std::string> LegendLines(const CurveSet& set, int width)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t g = 0; g < set.Labels.size(); ++g) {
        const std::string item = std::string(1, GroupMark(static_cast<int>(g))) + " = " + set.Labels[g];
        // The 3 is the gap before the item: a line of 30 and an item of 12 need 45 columns.
        // Without the test for an empty line, a too-wide first item would push a blank line.
        if (!line.empty() && line.size() + 3 + item.size() > static_cast<std::size_t>(width)) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : "   ") + item;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The format follows the largest time, not the tick's own, so that all ticks of one axis are
// written alike.
std::string TickText(double time, double largest)
{
    return RealText(time, 0, largest >= 100.0 ? 0 : 2);
}

// The program's texts are code page 437, the document's UTF-8.
std::string Escaped(const std::string& text)
{
    // Code page 437 has one byte a character, so each can be converted alone. Quotes are not
    // escaped: the result suits element text, not attribute values.
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += Utf8FromCodePage437(std::string_view(&c, 1));
    }
    return out;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// Keeps to one character: g = 0 gives '1', 8 gives '9' and 9 gives '0'.
char GroupMark(int g)
{
    return static_cast<char>('0' + (g + 1) % 10);
}

// Repeats the packing CurvePlot does, so the count holds only for the same set and width.
int LegendLineCount(const CurveSet& set, int width)
{
    return static_cast<int>(LegendLines(set, width).size());
}

// Draws the curves into a grid of characters, then adds the margin, axis, ticks and legend.
// `height` covers the grid, axis and ticks; the legend lines come on top of it.
std::vector<std::string> CurvePlot(const CurveSet& set, int width, int height)
{
    // Width 80 leaves 75 columns after the margin and the axis. The least of 2 keeps columns - 1,
    // a divisor below, from being 0.
    const int columns = std::max(2, width - LabelMargin - 1);
    const int rows = std::max(3, height - 2);
    std::vector<std::string> grid(rows, std::string(columns, ' '));
    const double largest = set.LargestTime > 0.0 ? set.LargestTime : 1.0;
    // Row 0 is survival 1, the last row 0: with 21 rows, 0.73 gives lround(5.4), row 5.
    auto rowOf = [&](double survival) { return static_cast<int>(std::lround((1.0 - survival) * (rows - 1))); };
    // The higher groups first, so that where curves meet the lower one shows.
    for (int g = static_cast<int>(set.Curves.size()) - 1; g >= 0; --g) {
        const GroupCurve& curve = set.Curves[g];
        if (curve.Records == 0)
            continue;
        int previous = rowOf(1.0);
        for (int c = 0; c < columns; ++c) {
            const int row = rowOf(SurvivalAt(curve, largest * c / (columns - 1)));
            // Fills the rows between the last column's and this one's, so that a steep drop shows
            // as a vertical stroke without gaps.
            for (int r = std::min(previous, row); r <= std::max(previous, row); ++r)
                grid[r][c] = GroupMark(g);
            previous = row;
        }
    }
    std::vector<std::string> lines;
    const int middle = (rows - 1) / 2;
    for (int r = 0; r < rows; ++r) {
        const char* label = r == 0 ? "1.0 " : r == rows - 1 ? "0.0 " : r == middle ? "0.5 " : "    ";
        lines.push_back(label + std::string("|") + grid[r]);
    }
    // Four ticks: 0, a third, two thirds and the largest time.
    std::string axis = std::string(LabelMargin, ' ') + "+" + std::string(columns, '-');
    std::string ticks(static_cast<std::size_t>(width), ' ');
    for (int k = 0; k <= 3; ++k) {
        const int c = (columns - 1) * k / 3;
        axis[LabelMargin + 1 + c] = '+';
        const std::string text = TickText(largest * k / 3.0, largest);
        int start = LabelMargin + 1 + c - static_cast<int>(text.size()) / 2;
        // Keeps the centred label inside the line: at width 80 the last tick is at 79, where a
        // three-character label would start at 78 and is moved to 77.
        start = std::max(0, std::min(start, width - static_cast<int>(text.size())));
        ticks.replace(static_cast<std::size_t>(start), text.size(), text);
    }
    while (!ticks.empty() && ticks.back() == ' ')
        ticks.pop_back();
    lines.push_back(axis);
    lines.push_back(ticks);
    for (const std::string& line : LegendLines(set, width))
        lines.push_back(line);
    return lines;
}

std::string CurvePicture(const CurveSet& set, const std::string& title)
{
    // Distinct colours, dark enough on white.
    static const char* const Colours[MaxCurveGroups] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    const double left = 70, top = 60, plotWidth = 520, plotHeight = 300;
    // A divisor in x below, so it must not be 0.
    const double largest = set.LargestTime > 0.0 ? set.LargestTime : 1.0;
    auto x = [&](double time) { return Number(left + plotWidth * time / largest); };
    auto y = [&](double survival) { return Number(top + plotHeight * (1.0 - survival)); };
    const int groups = static_cast<int>(set.Curves.size());
    // Two groups give 480: the legend's baselines are at 420 and 440, the log-rank line's at 460.
    const double height = top + plotHeight + 80 + 20.0 * groups;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"640\" height=\"" + Number(height) +
           "\" viewBox=\"0 0 640 " + Number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"640\" height=\"" + Number(height) + "\" fill=\"white\"/>\n";
    svg += "<text x=\"320\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">" + Escaped(title) + "</text>\n";
    svg += "<text x=\"320\" y=\"42\" text-anchor=\"middle\">" + Escaped(set.Heading) + "</text>\n";
    // The axes, with ticks and their labels.
    svg += "<g stroke=\"black\" fill=\"none\">\n<path d=\"M" + x(0) + " " + y(1) + " V" + y(0) + " H" + x(largest) +
           "\"/>\n";
    for (int k = 0; k <= 4; ++k) {
        svg += "<path d=\"M" + Number(left - 5) + " " + y(k / 4.0) + " H" + Number(left) + "\"/>\n";
        svg += "<path d=\"M" + x(largest * k / 4.0) + " " + y(0) + " v5\"/>\n";
    }
    svg += "</g>\n";
    for (int k = 0; k <= 4; ++k) {
        svg += "<text x=\"" + Number(left - 8) + "\" y=\"" + Number(top + plotHeight * (1.0 - k / 4.0) + 4) +
               "\" text-anchor=\"end\">" + RealText(k / 4.0, 0, 2) + "</text>\n";
        svg += "<text x=\"" + x(largest * k / 4.0) + "\" y=\"" + Number(top + plotHeight + 20) +
               "\" text-anchor=\"middle\">" + TickText(largest * k / 4.0, largest) + "</text>\n";
    }
    svg += "<text x=\"" + Number(left + plotWidth / 2) + "\" y=\"" + Number(top + plotHeight + 40) +
           "\" text-anchor=\"middle\">TIME</text>\n";
    svg += "<text x=\"20\" y=\"" + Number(top + plotHeight / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " +
           Number(top + plotHeight / 2) + ")\">SURVIVAL</text>\n";
    // One step line per group, a tick at each censored time.
    for (int g = 0; g < groups; ++g) {
        const GroupCurve& curve = set.Curves[g];
        const std::string colour = Colours[g % MaxCurveGroups];
        // A group without records draws no curve but keeps its colour and its legend entry.
        if (curve.Records > 0) {
            std::string path = "M" + x(0) + " " + y(1);
            std::string ticks;
            double survival = 1.0;
            // Each point goes right at the old survival, then down to the new one, which makes the
            // step. The line ends at the group's last point, while CurvePlot carries the last
            // survival on to the right edge.
            for (const CurvePoint& point : curve.Points) {
                path += " H" + x(point.Time);
                if (point.Survival != survival)
                    path += " V" + y(point.Survival);
                // Updated before the tick is placed, so that censoring at an event's time is
                // marked on the lower step, 4 units above and below it.
                survival = point.Survival;
                if (point.Censored > 0)
                    ticks += "M" + x(point.Time) + " " + Number(top + plotHeight * (1.0 - survival) - 4) + " v8 ";
            }
            svg += "<path class=\"curve\" d=\"" + path + "\" stroke=\"" + colour +
                   "\" stroke-width=\"1.5\" fill=\"none\"/>\n";
            if (!ticks.empty())
                svg += "<path class=\"censored\" d=\"" + ticks + "\" stroke=\"" + colour + "\" fill=\"none\"/>\n";
        }
        const double legendY = top + plotHeight + 60 + 20.0 * g;
        svg += "<path d=\"M" + Number(left) + " " + Number(legendY - 4) + " h30\" stroke=\"" + colour +
               "\" stroke-width=\"1.5\"/>\n";
        svg += "<text x=\"" + Number(left + 40) + "\" y=\"" + Number(legendY) + "\">" + Escaped(set.Labels[g]) +
               "</text>\n";
    }
    if (!set.LogRankLine.empty())
        svg += "<text x=\"" + Number(left) + "\" y=\"" + Number(top + plotHeight + 60 + 20.0 * groups) + "\">" +
               Escaped(set.LogRankLine) + "</text>\n";
    svg += "</svg>\n";
    return svg;
}
