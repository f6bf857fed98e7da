// Survival curves and model checks (main-menu item 14): Kaplan-Meier curves
// by group with the log-rank test, life tables and a plot; the test of
// proportional hazards and the concordance of the last fitted model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Option 1: asks for the grouping variable and the picture file, then
// writes the curves to the screen and to the open report.
void SurvivalCurves();
// Option 2: the checks of the last fitted model, or "No model has been fitted.".
void ModelChecks();

// The WAIT marker on or off, the cursor left where it was for the text that follows.
void ShowWaitInPlace(bool on);

// ------------------------------------------------------------- statistics
// One distinct time of a group's records, times ascending.
struct CurvePoint {
    double Time;
    int32_t AtRisk, Events, Censored;
    double Survival;      // S just after Time
    double GreenwoodSum;  // sum of d / (n (n - d)) up to Time: var(log S)
};
struct GroupCurve {
    std::vector<CurvePoint> Points;
    int32_t Records = 0, Events = 0;
};
// The Kaplan-Meier curve of records [0..n) given in ascending order of time.
GroupCurve KaplanMeier(const double* times, const uint8_t* events, int n);

// S, its limits S exp(-+ z se(log S)) capped at 1, by the position of a
// curve point; where S is 0 the limits are not defined (NaN).
double LowerCurve(const CurvePoint& point, double z);
double UpperCurve(const CurvePoint& point, double z);

// The median and its limits by R's survfit rule; NaN where not reached.
struct MedianEstimate {
    double Median, Lower, Upper;
};
MedianEstimate MedianSurvival(const GroupCurve& curve, double z);

// A row of the life table at `time`: at risk at it, events after `after`
// up to it, S at it; past the last time 0 at risk and the last S. S.E.
// and limits are NaN where S is 0.
struct LifeTableRow {
    double Time;
    int32_t AtRisk, Events;
    double Survival, StandardError, Lower, Upper;
};
LifeTableRow LifeTableAt(const GroupCurve& curve, double time, double after, double z);

// The log-rank statistic of groups [1..groupCount] of records [0..n)
// (any order); degreesOfFreedom the groups with expected events above 0,
// minus 1 (below 1: fewer than two such groups, statistic 0).
struct LogRankResult {
    double ChiSquare;
    int DegreesOfFreedom;
};
LogRankResult LogRankTest(const double* times, const uint8_t* events, const int* groups, int n, int groupCount);

// Harrell's concordance of a risk score with survival, with the pair counts
// and the infinitesimal-jackknife standard error, in O(n log n).
struct ConcordanceResult {
    int64_t Concordant, Discordant, TiedRisk, TiedTime, TiedBoth;
    double C, StandardError;
};
ConcordanceResult Concordance(const double* times, const uint8_t* events, const double* risk, int n);

// The score test of proportional hazards of the kept model on its records,
// per term and global.
struct HazardsTestRow {
    std::string Term;
    double ChiSquare;
    int DegreesOfFreedom;
};
struct ModelCheckResult {
    bool Present;
    bool Converged;
    std::vector<HazardsTestRow> Rows; // the terms, then GLOBAL
    ConcordanceResult Concordance;
};
ModelCheckResult CheckLastModel();
