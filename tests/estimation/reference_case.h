// A reference fit from R's survival package as tools/cox_reference.R (the
// .case files) and tools/listing_reference.R (the .listing files) write it:
// the data, the design, what leaves records out, and R's results.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ReferenceCase {
    std::string DataPath;
    std::vector<std::string> Names;
    int Time = 0, Censor = 0;
    float Response = 0;
    std::pair<int, float> Exclude{0, 0.0f};
    std::vector<std::pair<int, std::vector<float>>> Factors; // variable, contrast then cuts
    std::vector<std::pair<int, float>> MissingCodes;          // variable, code
    std::vector<std::pair<int, int>> Terms;
    int Records = 0;
    double LogLikelihood0 = 0, LogLikelihood = 0, Score = 0, LikelihoodRatio = 0;
    // .case: b, se, z, p, exp(b); .listing: b, se, then lower and upper per level
    std::vector<std::vector<double>> Parameters;
    std::vector<int> Levels;                         // confidence levels of the limits
    std::map<std::pair<int, int>, double> Covariance; // (i, j), j <= i
};

// Lines of other keys are passed over, so other fixtures can share the format.
inline ReferenceCase ReadCaseFile(const std::string& path)
{
    ReferenceCase c;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "data") {
            words >> c.DataPath;
            c.DataPath = std::string(RISKFIT_SOURCE_DIR) + "/" + c.DataPath;
        } else if (key == "variables") {
            std::string v;
            while (words >> v)
                c.Names.push_back(v);
        } else if (key == "time") {
            words >> c.Time;
        } else if (key == "censor") {
            words >> c.Censor;
        } else if (key == "response") {
            words >> c.Response;
        } else if (key == "exclude") {
            words >> c.Exclude.first >> c.Exclude.second;
        } else if (key == "missing") {
            int v;
            float code;
            words >> v >> code;
            c.MissingCodes.push_back({v, code});
        } else if (key == "factor") {
            int v;
            float x;
            std::vector<float> values;
            words >> v;
            while (words >> x)
                values.push_back(x);
            c.Factors.push_back({v, values});
        } else if (key == "term") {
            int a, b;
            words >> a >> b;
            c.Terms.push_back({a, b});
        } else if (key == "records") {
            words >> c.Records;
        } else if (key == "loglik0") {
            words >> c.LogLikelihood0;
        } else if (key == "loglik") {
            words >> c.LogLikelihood;
        } else if (key == "score") {
            words >> c.Score;
        } else if (key == "lr") {
            words >> c.LikelihoodRatio;
        } else if (key == "parameter") {
            std::vector<double> p;
            double x;
            while (words >> x)
                p.push_back(x);
            c.Parameters.push_back(p);
        } else if (key == "levels") {
            int level;
            while (words >> level)
                c.Levels.push_back(level);
        } else if (key == "covariance") {
            int i, j;
            double x;
            words >> i >> j >> x;
            c.Covariance[{i, j}] = x;
        }
    }
    return c;
}

// `name` without its extension, which is ".case" or ".listing".
inline ReferenceCase ReadCase(const std::string& name, const char* extension = ".case")
{
    return ReadCaseFile(std::string(RISKFIT_SOURCE_DIR) + "/tests/estimation/fixtures/" + name + extension);
}
