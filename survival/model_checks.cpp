// Main-menu item 14, option 2: the checks of the last fitted model on its
// records at its coefficients. The test of proportional hazards is the score
// test for adding to every parameter a coefficient times g(t) = 1 - KM(t-),
// the left-continuous Kaplan-Meier estimate of the fit's records, with
// Breslow's risk sets, the model's own score taken as 0 (R's cox.zph with
// its "km" transform). The concordance compares the linear predictors.
//
// The records are the first RecordCount of the store as the fit left them:
// in non-increasing order of time, so one walk from the first record to the
// last grows the risk sets. Design rows are rebuilt in runs of DesignRows;
// nothing per record is kept but the predictor, the time and the outcome.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "modelbuilding/model_building.h"
#include "survival/small_solve.h"
#include "survival/survival.h"

namespace {

struct TimeGroup {
    int32_t First, Last; // records, the first the longest-lived
    int32_t Events;
    double KaplanMeierTime; // g(t) = 1 - KM(t-)
};

std::vector<TimeGroup> GroupsOfTimes(int n)
{
    std::vector<TimeGroup> groups;
    for (int first = 1; first <= n;) {
        const float time = RecordValue(first, TimeVariable);
        int last = first;
        int events = EventFlags[first] != 0;
        while (last < n && RecordValue(last + 1, TimeVariable) == time)
            events += EventFlags[++last] != 0;
        groups.push_back({first, last, events, 0.0});
        first = last + 1;
    }
    // KM(t-) from the shortest time up: the records of 1..Last are at risk.
    double survival = 1.0;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        g->KaplanMeierTime = 1.0 - survival;
        if (g->Events > 0)
            survival *= 1.0 - static_cast<double>(g->Events) / g->Last;
    }
    return groups;
}

bool InTimeOrder(int n)
{
    for (int r = 2; r <= n; ++r)
        if (!(RecordValue(r, TimeVariable) <= RecordValue(r - 1, TimeVariable)))
            return false;
    return true;
}

std::string TermName(const LastModelState& model, int t)
{
    std::string name = VariableNames[model.FirstVariable[t]];
    if (model.SecondVariable[t] != 0)
        name += "*" + VariableNames[model.SecondVariable[t]];
    return name;
}

} // namespace

ModelCheckResult CheckLastModel()
{
    ModelCheckResult result{};
    const LastModelState* model = CurrentLastModel();
    if (model == nullptr || !InTimeOrder(model->RecordCount))
        return result;
    result.Present = true;
    result.Converged = model->Converged;
    const int n = model->RecordCount;
    const int p = model->ParameterCount;
    const int termCount = model->TermCount;
    ModelTerm terms[MaxTerms + 1] = {};
    for (int t = 1; t <= termCount; ++t)
        terms[t] = {model->FirstVariable[t], model->SecondVariable[t], model->TermKind[t]};
    const double* beta = model->Coefficients;

    // The linear predictors, centred as R centres them (the ratios of the
    // risk-set sums do not change, the exponentials stay in range).
    static float rows[DesignRows][MaxParameters];
    std::vector<double> eta(static_cast<std::size_t>(n) + 1, 0.0);
    double meanEta = 0.0;
    for (int first = 1; first <= n; first += DesignRows) {
        const int last = std::min(first + DesignRows - 1, n);
        BuildTermColumnsInto(terms, termCount, first, last, rows[0], MaxParameters, 1);
        for (int r = first; r <= last; ++r) {
            double sum = 0.0;
            for (int j = 1; j <= p; ++j)
                sum += beta[j] * rows[r - first][j - 1];
            eta[r] = sum;
            meanEta += sum;
        }
    }
    if (n > 0)
        meanEta /= n;

    // The score of the added coefficients and the information of all 2p,
    // row after row: [0, p) the model's, [p, 2p) the added ones.
    const int q = 2 * p;
    std::vector<double> score(q, 0.0), information(static_cast<std::size_t>(q) * q, 0.0);
    std::vector<double> s1(p, 0.0), s2(static_cast<std::size_t>(p) * p, 0.0), eventSum(p), mean(p);
    double s0 = 0.0;
    for (const TimeGroup& group : GroupsOfTimes(n)) {
        std::fill(eventSum.begin(), eventSum.end(), 0.0);
        for (int first = group.First; first <= group.Last; first += DesignRows) {
            const int last = std::min(first + DesignRows - 1, group.Last);
            BuildTermColumnsInto(terms, termCount, first, last, rows[0], MaxParameters, 1);
            for (int r = first; r <= last; ++r) {
                double x[MaxParameters]; // local, so that it aliases nothing
                for (int i = 0; i < p; ++i)
                    x[i] = rows[r - first][i];
                const double w = std::exp(eta[r] - meanEta);
                s0 += w;
                for (int i = 0; i < p; ++i) {
                    const double wx = w * x[i];
                    s1[i] += wx;
                    double* row = &s2[static_cast<std::size_t>(i) * p];
                    for (int j = 0; j <= i; ++j)
                        row[j] += wx * x[j];
                }
                if (EventFlags[r])
                    for (int i = 0; i < p; ++i)
                        eventSum[i] += x[i];
            }
        }
        if (group.Events == 0)
            continue;
        const double d = group.Events;
        const double g = group.KaplanMeierTime;
        for (int i = 0; i < p; ++i)
            mean[i] = s1[i] / s0;
        for (int i = 0; i < p; ++i) {
            score[p + i] += g * (eventSum[i] - d * mean[i]);
            for (int j = 0; j <= i; ++j) {
                const double v = d * (s2[static_cast<std::size_t>(i) * p + j] / s0 - mean[i] * mean[j]);
                information[static_cast<std::size_t>(i) * q + j] += v;
                information[static_cast<std::size_t>(p + i) * q + j] += g * v;
                if (j != i)
                    information[static_cast<std::size_t>(p + j) * q + i] += g * v;
                information[static_cast<std::size_t>(p + i) * q + p + j] += g * g * v;
            }
        }
    }
    // The lower triangle holds the whole cross block: mirror it.
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < i; ++j)
            information[static_cast<std::size_t>(j) * q + i] = information[static_cast<std::size_t>(i) * q + j];

    // The test of the model's parameters with the given added ones.
    auto test = [&](const std::vector<int>& added) {
        std::vector<int> index;
        for (int i = 0; i < p; ++i)
            index.push_back(i);
        for (int k : added)
            index.push_back(p + k);
        const int m = static_cast<int>(index.size());
        std::vector<double> block(static_cast<std::size_t>(m) * m), u(m, 0.0);
        for (int a = 0; a < m; ++a) {
            u[a] = index[a] >= p ? score[index[a]] : 0.0;
            for (int b = 0; b < m; ++b)
                block[static_cast<std::size_t>(a) * m + b] =
                    information[static_cast<std::size_t>(index[a]) * q + index[b]];
        }
        return QuadraticFormOfInverse(block, u, m);
    };
    std::vector<int> all;
    int column = 0;
    for (int t = 1; t <= termCount; ++t) {
        const int width = ParameterCountOf(terms, t) - ParameterCountOf(terms, t - 1);
        std::vector<int> own;
        for (int k = 0; k < width; ++k)
            own.push_back(column + k);
        column += width;
        all.insert(all.end(), own.begin(), own.end());
        result.Rows.push_back({TermName(*model, t), test(own), width});
    }
    result.Rows.push_back({"GLOBAL", test(all), p});

    // From the shortest time up, so that the concordance finds them in order.
    std::vector<double> times(n), risk(n);
    std::vector<uint8_t> events(n);
    for (int r = 1; r <= n; ++r) {
        times[n - r] = RecordValue(r, TimeVariable);
        events[n - r] = EventFlags[r] != 0;
        risk[n - r] = eta[r];
    }
    result.Concordance = Concordance(times.data(), events.data(), risk.data(), n);
    return result;
}

namespace {

std::string CheckText(const ModelCheckResult& result, bool screen)
{
    std::string text;
    if (!result.Converged)
        text += "THE LAST FIT DID NOT CONVERGE\n\n";
    text += "TEST OF PROPORTIONAL HAZARDS (SCALED SCHOENFELD RESIDUALS, KAPLAN-MEIER TIME)\n\n";
    text += "              TERM   CHI-SQUARE   D.F.    P-VALUE\n";
    text += "              ----   ----------   ----    -------\n";
    for (const HazardsTestRow& row : result.Rows) {
        // A singular block has no statistic, and a term without parameters
        // no distribution: no P-value either (ND).
        double p = std::isnan(row.ChiSquare) ? row.ChiSquare : ChiSquareTail(row.ChiSquare, row.DegreesOfFreedom);
        if (p < 0.0)
            p = std::nan("");
        text += RightAligned(row.Term, 18) + FieldText(row.ChiSquare, 13, 4) + IntegerText(row.DegreesOfFreedom, 7) +
                FieldText(p, 11, 4) + "\n";
    }
    const ConcordanceResult& c = result.Concordance;
    text += "\nCONCORDANCE (HARRELL'S C) ...... " + FieldText(c.C, 10, 4) + "   S.E. " + FieldText(c.StandardError, 8, 4) +
            "\n";
    const std::string counts = "PAIRS: CONCORDANT " + IntegerText(c.Concordant) + "  DISCORDANT " +
                               IntegerText(c.Discordant) + "  TIED IN RISK " + IntegerText(c.TiedRisk);
    const std::string ties =
        "  TIED IN TIME " + IntegerText(c.TiedTime) + "  TIED IN BOTH " + IntegerText(c.TiedBoth);
    // The screen's 80 columns take the line in two when it is longer.
    if (screen && counts.size() + ties.size() > 80)
        text += counts + "\n      " + ties + "\n";
    else
        text += counts + ties + "\n";
    return text;
}

} // namespace

void ShowWaitInPlace(bool on)
{
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    ShowWait(on);
    ConsoleGotoXY(column, row);
}

void ModelChecks()
{
    ShowWaitInPlace(true);
    const ModelCheckResult result = CheckLastModel();
    ShowWaitInPlace(false);
    if (!result.Present) {
        WriteLine();
        WriteLine("No model has been fitted.");
        WaitKey();
        return;
    }
    ConsoleClearScreen();
    ConsoleGotoXY(1, 2); // row 1 keeps the markers
    WriteScreenPage(CheckText(result, true));
    MorePrompt();
    if (DestinationIsConsole())
        return;
    NewReportPage();
    ReportWrite(CheckText(result, false));
}
