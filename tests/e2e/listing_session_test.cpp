// Sessions of the real program through the parameters menu and the listings
// (main-menu items 4, 5, 9 and 11), each checked in its report file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "harness.h"
#include "tests/estimation/reference_case.h"

namespace {

std::string KidneyKeys(const std::string& destinationKeys)
{
    return "KIDNEY.DAT\r\r6\rID\rTIME\rSTATUS\rAGE\rSEX\rDISEASE\rY"
           "TIME\rSTATUS\r1\rKidney infections\r" +
           destinationKeys;
}

std::string LineWith(const std::string& text, const std::string& needle, std::string::size_type from = 0)
{
    const auto at = text.find(needle, from);
    if (at == std::string::npos)
        return {};
    const auto begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

double Field(const std::string& line, std::size_t start, std::size_t width)
{
    return line.size() >= start + width ? std::atof(line.substr(start, width).c_str()) : -1.0;
}

// Level 99 set in the parameters menu; a fit, then its covariance listing,
// the dictionary and the totals, all to one file.
TEST(ListingSession, ConfidenceLevelCovarianceDictionaryAndTotalsInTheReportFile)
{
    const SessionResult run = RunSession(KidneyKeys("FOUT.TXT\r") + "5\r" + "5\x1b" "99\r" + "9" +
                                         "1\rAGE SEX\rxx" + "4\r" + "9\r" + "11\rAGE SEX TIME\r" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.ScreenWith("PARAMETERS TO CHANGE").find("  5. Level for confidence limits ( 99%)"),
              std::string::npos);
    const std::string report = run.FileText("OUT.TXT");
    // R's numbers for AGE SEX: per parameter b, se, then the limits at 90, 95 and 99%.
    const ReferenceCase r = ReadCase("kidney_age_sex", ".listing");
    ASSERT_EQ(r.Parameters.size(), 2u);

    // The fitted model: the limits of the wide table at the z of 99%.
    EXPECT_NE(report.find("CONFIDENCE LEVEL ............             99%\n"), std::string::npos) << report;
    const char* labels[] = {"AGE", "SEX"};
    for (int k = 0; k < 2; ++k) {
        const std::string row = LineWith(report, "      SINGLE" + std::string(15, ' ') + labels[k]);
        SCOPED_TRACE(row);
        EXPECT_NEAR(Field(row, 90, 12), r.Parameters[k][6], 0.0005 + 1e-9);
        EXPECT_NEAR(Field(row, 102, 12), r.Parameters[k][7], 0.0005 + 1e-9);
    }

    // The covariance matrix on page 2, after a page header of its own.
    const auto listing = report.find("Page   2\n\n\n\nCOVARIANCE MATRIX \n\n");
    ASSERT_NE(listing, std::string::npos) << report;
    EXPECT_EQ(LineWith(report, "         AGE         SEX", listing), "                     AGE         SEX");
    const std::string age = LineWith(report, "\n         AGE     ", listing);
    const std::string sex = LineWith(report, "\n         SEX     ", listing);
    EXPECT_NEAR(Field(age, 12, 12), r.Covariance.at({1, 1}), 0.5e-5 + 1e-12) << age;
    EXPECT_NEAR(Field(sex, 12, 12), r.Covariance.at({2, 1}), 0.5e-5 + 1e-12) << sex;
    EXPECT_NEAR(Field(sex, 24, 12), r.Covariance.at({2, 2}), 0.5e-5 + 1e-12) << sex;

    // The dictionary on page 3, the totals on page 4, each after a page header.
    const auto dictionary = report.find("Page   3\n\n76 records in file.\n\nVARIABLES AVAILABLE FOR ANALYSIS:\n");
    ASSERT_NE(dictionary, std::string::npos) << report;
    EXPECT_NE(report.find("   2     TIME    time\n   3   STATUS outcome\n   4      AGE  single\n", dictionary),
              std::string::npos);
    const auto totals = report.find("Page   4\n\n\n       VARIABLE     CUTPOINT");
    ASSERT_NE(totals, std::string::npos) << report;
    EXPECT_EQ(report.substr(report.find("-------\n", totals) + 8),
              "\n            AGE       SINGLE        76        58           18\n"
              "\n            SEX       SINGLE        76        58           18\n");
}

// STANFORD.DAT codes an unknown T5 as 99: all missing values at once, and
// a fit on T5 uses the complete records only; then new key variables drop
// the model.
TEST(ListingSession, AllMissingValuesAndNewKeyVariables)
{
    const SessionResult run = RunSession(StanfordStartKeys("FOUT.TXT\r") + "5\r7" + "9" + "1\rAGE T5\rxx" + "9\r" +
                                         "5\r8" + "AGE\rSTATUS\r1\r\r" + "9" + "2\rx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string report = run.FileText("OUT.TXT");
    EXPECT_NE(report.find("RECORDS IN ANALYSIS .........             157\n"), std::string::npos) << report;
    // The next item sees all records again; T5 is no design variable, so its
    // code is not shown.
    EXPECT_NE(report.find("184 records in file."), std::string::npos);
    EXPECT_NE(report.find("   5       T5  single\n"), std::string::npos);
    EXPECT_NE(run.ScreenWith("Name for survival time variable? AGE").find("Title? STANFORD HEART TRANSPLANTS"),
              std::string::npos)
        << "the title is offered again";
    EXPECT_FALSE(run.ScreenWith("No model has been specified.").empty()) << run.Output;
}

// The parameters survive a new data set; the destination is asked again.
TEST(ListingSession, ParametersOutliveANewDataSet)
{
    const SessionResult run = RunSession(KidneyKeys("S") + "5\r" + "5\x1b" "90\r" + "1\x1b" "25\r" + "9" + "12\r" +
                                         KidneyKeys("FOUT.TXT\r") + "1\rAGE\rxx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string report = run.FileText("OUT.TXT");
    EXPECT_NE(report.find("ITERATIONS ..................              25\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CONFIDENCE LEVEL ............             90%\n"), std::string::npos);
}

} // namespace
