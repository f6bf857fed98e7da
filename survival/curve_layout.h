// Inside survival/ only: the groups of option 1 and their drawings.
#pragma once

#include <string>
#include <vector>

#include "survival/survival.h"

constexpr int MaxCurveGroups = 10;

struct CurveSet {
    std::string Heading;              // "SURVIVAL CURVES (KAPLAN-MEIER) BY ..."
    std::vector<std::string> Labels;  // [0..groups)
    std::vector<GroupCurve> Curves;   // [0..groups)
    double LargestTime = 0.0;
    LogRankResult LogRank{0.0, 0};
    std::string LogRankLine;          // empty for all records together
};

// The curves of the records in analysis, by the groups of a variable (0:
// all together; those holding the variable's missing-value code left out);
// false when a variable without categories has more than 10 values.
bool CurvesOf(int variable, CurveSet& set);

// The mark of group g (0-based): 1 to 9, then 0.
char GroupMark(int g);
// The text plot, width x height characters (the time axis and its labels
// included), then the legend lines, each at most width long.
std::vector<std::string> CurvePlot(const CurveSet& set, int width, int height);
int LegendLineCount(const CurveSet& set, int width);
// The SVG 1.1 document of the curves, with the data set's title.
std::string CurvePicture(const CurveSet& set, const std::string& title);
