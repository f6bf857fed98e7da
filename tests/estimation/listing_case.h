// The files that tools/listing_reference.R writes: a fit of R's survival
// package with its confidence limits at the program's three levels and the
// covariance matrix.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// One reference fit. Levels and Parameters go together by position: the limits for Levels[k] are
// elements 2 + 2k and 3 + 2k of a parameter's row, so the second level is at 4 and 5. Covariance
// is keyed by the row and column numbers given in the file.
struct ListingCase {
    std::string DataPath;
    int VariableCount = 0, Time = 0, Censor = 0;
    float Response = 0;
    std::vector<std::pair<int, int>> Terms;
    int Records = 0;
    std::vector<int> Levels;
    std::vector<std::vector<double>> Parameters; // b, se, then lower and upper per level
    std::map<std::pair<int, int>, double> Covariance;
};

// Reads one item per line, chosen by the line's first word; lines with another key are passed
// over. A file that cannot be opened yields a case with its default values, so a caller can
// recognise it by the empty Terms.
inline ListingCase ReadListing(const std::string& name)
{
    ListingCase c;
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/estimation/fixtures/" + name + ".listing");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "data") {
            words >> c.DataPath;
            // The file names its data relative to the source tree, so the root is put in front.
            c.DataPath = std::string(RISKFIT_SOURCE_DIR) + "/" + c.DataPath;
        } else if (key == "variables") {
            // Only the number of names is kept, as the length of a data record.
            std::string v;
            while (words >> v)
                ++c.VariableCount;
        } else if (key == "time") {
            words >> c.Time;
        } else if (key == "censor") {
            words >> c.Censor;
        } else if (key == "response") {
            words >> c.Response;
        } else if (key == "term") {
            int a, b;
            words >> a >> b;
            c.Terms.push_back({a, b});
        } else if (key == "records") {
            words >> c.Records;
        } else if (key == "levels") {
            int level;
            while (words >> level)
                c.Levels.push_back(level);
        } else if (key == "parameter") {
            std::vector<double> p;
            double x;
            while (words >> x)
                p.push_back(x);
            c.Parameters.push_back(p);
        } else if (key == "covariance") {
            int i, j;
            double x;
            words >> i >> j >> x;
            // A pair given twice keeps its last value.
            c.Covariance[{i, j}] = x;
        }
    }
    return c;
}
