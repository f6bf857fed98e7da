/*
 * Drives riskfit's --import as a real process in temporary folders and checks the exit status, the
 * messages and the exact set of files left behind. Two tests go on to feed the imported data and
 * dictionary to an interactive session through RunSession and compare the printed fit with
 * reference numbers read from a fixture. RunCommand captures one import's outcome and Entries
 * lists what the folder then holds; since that list is compared whole, most tests start from
 * EmptyWorkDir. The signal test forks the binary itself and the race test starts two through one
 * shell command, since RunCommand returns only when its single import has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Absolute, from the source folder compiled in, so the fixtures are found whatever folder the
// tests are started in.
const fs::path Fixtures = fs::path(RISKFIT_SOURCE_DIR) / "tests" / "e2e" / "fixtures";

struct CommandResult {
    // 0 to 255 as the program returned it, or 128 plus the signal's number.
    int ExitStatus = -1;
    std::string Output, Errors;
};

// The program with the arguments (already quoted for the shell) in the folder.
CommandResult RunCommand(const fs::path& dir, const std::string& arguments)
{
    // The arguments reach the shell as they stand, so a caller must quote blanks and parentheses
    // itself. Input from /dev/null makes an unexpected question meet end of file instead of
    // waiting for a key. The capture files are named relative to the folder, which works because
    // cd comes first.
    const std::string command = "cd '" + dir.string() + "' && '" RISKFIT_BINARY "' " + arguments +
                                " < /dev/null > .import-out 2> .import-err";
    const int status = std::system(command.c_str());
    CommandResult result;
    // std::system returns a wait status, not an exit code, so it has to be taken apart: a plain
    // exit 2 gives 2, while a death by signal 11 gives 139.
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Output = ReadWholeFile(dir / ".import-out");
    result.Errors = ReadWholeFile(dir / ".import-err");
    // Taken away once read, so that the folder keeps only what the program and the test put there.
    fs::remove(dir / ".import-out");
    fs::remove(dir / ".import-err");
    return result;
}

// The files of the folder but the session's own.
std::vector<std::string> Entries(const fs::path& dir)
{
    // Subfolders are listed by name but not entered. A name with a leading dot is passed over,
    // which covers the .keys, .stdout and .stderr of RunSession and the .out1 or .status1 of the
    // race test.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename().string());
    // A directory is read in no fixed order. Sorting by bytes puts capitals before small letters,
    // so expected lists read GOOD.TXT, data.dat, folder.csv.
    std::sort(names.begin(), names.end());
    return names;
}

// A work folder without the sample data sets.
fs::path EmptyWorkDir()
{
    // The samples must go because the tests compare the whole listing. The folder stays registered
    // with the harness, which removes it at the end of the program.
    const fs::path dir = NewWorkDir();
    for (const char* name : {"STANFORD.DAT", "KIDNEY.DAT", "MYELOID.DAT"})
        fs::remove(dir / name);
    return dir;
}

// R's fit of tools/import_reference.R: "records N", "loglik0 X", "loglik X"
// and "parameter NAME B SE".
struct ReferenceFit {
    // The one-number lines, keyed by their first word. Tests read them with at(), which throws on
    // a missing key instead of giving 0.
    std::map<std::string, double> Numbers;
    // Runs parallel to Coefficients and Errors: index k is the same parameter in all three.
    std::vector<std::string> Names;
    std::vector<double> Coefficients, Errors;
};
ReferenceFit ReadReference(const fs::path& path)
{
    // A file that cannot be opened gives an empty fit and no error here, so callers check the
    // number of names before they index.
    ReferenceFit fit;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // "parameter AGE 0.5 0.1" appends AGE, 0.5 and 0.1 to the three vectors; "records 100"
        // goes to the other branch and sets Numbers["records"] to 100.
        if (key == "parameter") {
            std::string name;
            double b = 0, se = 0;
            fields >> name >> b >> se;
            fit.Names.push_back(name);
            fit.Coefficients.push_back(b);
            fit.Errors.push_back(se);
        } else {
            fields >> fit.Numbers[key];
        }
    }
    return fit;
}

// A number printed with `decimals` decimals equals the reference rounded so.
void ExpectPrinted(double printed, double reference, int decimals, const std::string& what)
{
    // Half a unit of the last printed place: 0.00005 for 4 decimals. The extra 1e-9 lets a value
    // exactly on the rounding edge pass despite binary fractions. A NAN on either side fails,
    // since no comparison with it holds.
    EXPECT_LE(std::fabs(printed - reference), 0.5 * std::pow(10.0, -decimals) + 1e-9)
        << what << ": printed " << printed << ", R " << reference;
}

// The time column's heading has blanks and parentheses, hence the shell quotes around it.
const std::string ImportArguments =
    "--import LUNG_IMPORT.CSV --time 'Survival time (days)' --status status --event 2";

// A spreadsheet's CSV (byte-order mark, CRLF, quotes, text categories, NA
// and empty cells, rows without a time or status) imported, then loaded
// with its dictionary and fitted: the fit is R's on the same file.
TEST(ImportSession, ImportedFileFitsAsRDoes)
{
    const fs::path dir = NewWorkDir();
    // Copied in because the import's output names come from the CSV's name and the files are
    // expected beside it: LUNG_IMPORT gives the eight-character base LUNG_IMP.
    fs::copy_file(Fixtures / "LUNG_IMPORT.CSV", dir / "LUNG_IMPORT.CSV");
    const CommandResult import = RunCommand(dir, ImportArguments);
    ASSERT_EQ(import.ExitStatus, 0) << import.Errors;
    // A successful import keeps standard error empty; its summary goes to standard output.
    EXPECT_EQ(import.Errors, "");
    for (const char* name : {"LUNG_IMP.DAT", "LUNG_IMP.DIC", "LUNG_IMP.TXT"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    // Each column's original and new name, the rows left out, the codes.
    for (const std::string& output : {import.Output, ReadWholeFile(dir / "LUNG_IMP.TXT")}) {
        // The screen summary and the codebook must carry the same lines, so each expectation runs
        // over both texts. Headings are cut to eight letters or digits in capitals: "Survival time
        // (days)" becomes SURVIVAL.
        EXPECT_NE(output.find("     2  Survival time (days)      SURVIVAL  numbers, survival time\n"),
                  std::string::npos)
            << output;
        // WEIGHTLO is a variable of its own, fitted below, so this heading's name ends in 2
        // instead to stay distinct.
        EXPECT_NE(output.find("     9  weight loss (lb)          WEIGHTL2  numbers, 14 missing = 99\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("3 rows left out for a missing time or status, on lines 8, 92, 152.\n"),
                  std::string::npos)
            << output;
        // The status 2 of a death is written as 1, the 1 of a survivor as 0.
        EXPECT_NE(output.find("Status STATUS: the event 2 is written as 1, every other value as 0.\n"
                              "In riskfit, answer 1 at \"Value for Response?\".\n"
                              "  value                           records  written\n"
                              "  1                                    63  0 censored\n"
                              "  2                                   162  1 event\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Missing cells are written as codes: INST 99, PHECOG 9, PHKARNO 999,\n"),
                  std::string::npos)
            << output;
    }
    const std::string codebook = ReadWholeFile(dir / "LUNG_IMP.TXT");
    // Text categories are numbered from 1 in sorted order, and the quotes inside a name are shown
    // as they are, not doubled as in a CSV.
    EXPECT_NE(codebook.find("Categories of SITE (site):\n       1  \"Duluth\"\n       2  \"North Central\"\n"
                            "       3  \"Rochester, \"Mayo\"\"\n       9  missing\n"),
              std::string::npos)
        << codebook;

    // The session must run in the import's folder, passed last, or it would get a fresh one
    // without the new files. Its answers follow the order of the questions, so one key too many or
    // too few shifts all that come after.
    const SessionResult run = RunSession("LUNG_IMP.DAT\rLUNG_IMP.DIC\r"
                                         "SURVIVAL\rSTATUS\r1\r" // key variables, response
                                         "\r"                    // the dictionary's title
                                         "FREPORT.TXT\r"
                                         "5\r79" // all missing values defined at once
                                         "1\rAGE SEX PHECOG WEIGHTLO SITE\rxx13\rN",
                                         dir);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    EXPECT_NE(run.Output.find("225 records read"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("Title? Imported from LUNG_IMPORT.CSV"), std::string::npos) << run.Output;
    const std::string report = run.FileText("REPORT.TXT");
    const ReferenceFit reference = ReadReference(Fixtures / "lung_import.case");
    // Stops before the loop when the fixture was not read or has another number of parameters.
    ASSERT_EQ(reference.Names.size(), 5u);
    // The count is held as a double; the cast to int keeps std::to_string from adding ".000000",
    // which the report does not print.
    EXPECT_NE(LineWith(report, "RECORDS IN ANALYSIS ......").find(std::to_string(int(reference.Numbers.at("records")))),
              std::string::npos)
        << report;
    for (std::size_t k = 0; k < reference.Names.size(); ++k) {
        // Rebuilds the report's layout, the name right-aligned in 17 columns: AGE gets 14 blanks
        // before it. The blank after the name keeps AGE from matching a longer name that begins
        // the same way. Names must not exceed 17 characters, as the subtraction is unsigned.
        std::istringstream row(LineWith(report, "SINGLE " + std::string(17 - reference.Names[k].size(), ' ') +
                                                    reference.Names[k] + " "));
        std::string kind, name;
        // Left at NAN when the row ends before the number, and then ExpectPrinted fails instead of
        // comparing with a plausible 0.
        double b = NAN, se = NAN;
        row >> kind >> name >> b >> se;
        // When the report has no such row, LineWith gives "" and the name stays empty, so the test
        // stops here with the report shown.
        ASSERT_EQ(name, reference.Names[k]) << report;
        ExpectPrinted(b, reference.Coefficients[k], 4, name + " coefficient");
        ExpectPrinted(se, reference.Errors[k], 4, name + " standard error");
    }
    // Takes the number after the line's first equals sign. If the line is absent the text is empty
    // and std::stod throws, which the test framework reports as a failure.
    const auto logLikelihood = [&](const std::string& line) {
        const std::string text = LineWith(report, line);
        return std::stod(text.substr(text.find('=') + 1));
    };
    ExpectPrinted(logLikelihood("LOG-LIKELIHOOD (CYCLE  1) ="), reference.Numbers.at("loglik0"), 4, "initial");
    // The fixture holds the log-likelihood itself, the report -2 times it, so the reference is
    // multiplied before it is compared at 4 decimals.
    ExpectPrinted(logLikelihood("-2*MAXIMIZED LOG-LIKELIHOOD="), -2 * reference.Numbers.at("loglik"), 4, "final");
}

// R's write.csv of lung with its rows' names, a diagnosis and a last date,
// and the ECOG score as texts with missing cells: imported with the date
// pair as the time, the status's 2 as the event and the row names left out,
// then the codebook's answers for ECOG typed as they stand: the fit is R's
// with ECOG a factor of its levels in byte order.
TEST(ImportSession, DatesAndTheCodebooksDesignAnswersFitAsRDoes)
{
    const fs::path dir = EmptyWorkDir();
    fs::copy_file(Fixtures / "LUNG_DATES.CSV", dir / "LUNG_DATES.CSV");
    // The survival time is computed from two date columns, diagnosed and last. V1 is the name by
    // which the column of row names can be dropped.
    const CommandResult import = RunCommand(
        dir, "--import LUNG_DATES.CSV --time-between diagnosed,last --status status --event 2 --drop V1");
    ASSERT_EQ(import.ExitStatus, 0) << import.Errors;
    // Three new files beside the untouched CSV, and no temporary among them.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"LUNG_DAT.DAT", "LUNG_DAT.DIC", "LUNG_DAT.TXT", "LUNG_DATES.CSV"}));
    // The computed time is listed by its source columns in parentheses, having no heading of its
    // own, and gets the name TIME, which the session below answers.
    EXPECT_NE(import.Output.find("     9  (days DIAGNOSE to LAST)   TIME      numbers, survival time\n"),
              std::string::npos)
        << import.Output;
    std::string codebook = ReadWholeFile(dir / "LUNG_DAT.TXT");
    // Byte order sets the numbers: "Bedridden" and "Symptomatic" come before "asymptomatic"
    // because capitals sort first. Number 1, the baseline of the fit, depends on this order.
    EXPECT_NE(codebook.find("Categories of ECOG (ecog):\n       1  \"Bedridden >50%\"\n       2  \"Symptomatic\"\n"
                            "       3  \"asymptomatic\"\n       4  \"bedridden <50%\"\n       9  missing\n"),
              std::string::npos)
        << codebook;
    // The codebook breaks its sentences over lines, so line ends become blanks before the search
    // for one long sentence. This must follow the check above, which needs the real line ends.
    std::replace(codebook.begin(), codebook.end(), '\n', ' ');
    std::smatch answers;
    // Captures the number of categories and the list of cut points, so the keys typed below come
    // from the codebook and not from this test.
    ASSERT_TRUE(std::regex_search(codebook, answers,
                                  std::regex("answer ECOG, ([0-9]+) categories, the cut points ([0-9, ]+) and coding "
                                             "1 \\(baseline\\), then at \"7 - Define missing values\" ECOG and Y")))
        << codebook;
    std::string keys = "6\rECOG\r" + answers[1].str() + "\r";
    std::string cuts = answers[2].str();
    // Types each cut point with a return after it. For "1, 2, 3" the pieces start at 0, 3 and 6;
    // the last finds no comma, so its end is the text's length 7, and the next start, 9, ends the
    // loop.
    for (std::size_t at = 0; at < cuts.size();) {
        const std::size_t end = std::min(cuts.find(", ", at), cuts.size());
        keys += cuts.substr(at, end - at) + "\r";
        at = end + 2;
    }
    // Ends the design with coding 1, then defines ECOG's missing values by menu item 7 as the
    // codebook says, so that the code 9 is not taken for a category.
    keys += "1\r7\rECOG\rY";
    const SessionResult run = RunSession("LUNG_DAT.DAT\rLUNG_DAT.DIC\rTIME\rSTATUS\r1\r\rFREPORT.TXT\r" + keys +
                                             "1\rAGE SEX ECOG\rxxxx13\rN",
                                         dir);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    const std::string report = run.FileText("REPORT.TXT");
    const ReferenceFit reference = ReadReference(Fixtures / "lung_dates.case");
    ASSERT_EQ(reference.Names.size(), 5u);
    EXPECT_NE(LineWith(report, "RECORDS IN ANALYSIS ......").find(std::to_string(int(reference.Numbers.at("records")))),
              std::string::npos)
        << report;
    // In the order of the fixture's parameters, since the program's labels differ from R's names
    // for a factor's levels. Two single variables and ECOG's levels 2 to 4 against level 1 make
    // the five.
    const std::vector<std::string> labels = {"SINGLE               AGE ", "SINGLE               SEX ", " ECOG(2) ",
                                             " ECOG(3) ", " ECOG(4) "};
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const std::string line = LineWith(report, labels[k]);
        // Reading starts just after the label, so the first two fields are the coefficient and its
        // standard error. A label missing from the report makes substr throw, which fails the
        // test.
        std::istringstream row(line.substr(line.find(labels[k]) + labels[k].size()));
        double b = NAN, se = NAN;
        row >> b >> se;
        ExpectPrinted(b, reference.Coefficients[k], 4, reference.Names[k] + " coefficient");
        ExpectPrinted(se, reference.Errors[k], 4, reference.Names[k] + " standard error");
    }
}

// Every way an import fails ends with status 1, a message and no file.
TEST(ImportSession, FailuresWriteNothing)
{
    // One folder serves all the cases: each must leave it as it was, so a file left by one shows
    // in the listing.
    const fs::path dir = EmptyWorkDir();
    std::ofstream(dir / "mixed.csv") << "time,status,a,b\n1,1,2,3\n2,1,x,3\n3,1,4,5\n";
    std::ofstream(dir / "good.csv") << "time,status,a,b\n1,1,2,3\n";
    // Stands in the way of good.csv, whose codebook would have this name. It makes the import
    // without --force fail, and the forced one below must replace it.
    std::ofstream(dir / "GOOD.TXT") << "the user's notes";
    std::ofstream(dir / "data.dat") << "time,status,a,b\n1,1,2,3\n";
    fs::create_directory(dir / "folder.csv");
    // Where several faults could be named, the expected text also fixes which is found first:
    // good.csv with an unknown time column complains of the column, not of the GOOD.TXT already
    // there. The data.dat case shows that --force does not let an output named like the input,
    // apart from capitals, replace it. The long name has 32 characters, one over the limit: 35
    // less the 4 of ".DIC" is 31.
    const struct {
        std::string Arguments;
        std::string Error;
    } cases[] = {
        {"--import mixed.csv --time time --status status",
         "riskfit: cannot import mixed.csv: line 3, column 3 (A): \"x\" in a column of numbers. Nothing was "
         "written.\n"},
        {"--import absent.csv --time time --status status",
         "riskfit: cannot import absent.csv: no such file. Nothing was written.\n"},
        {"--import folder.csv --time time --status status",
         "riskfit: cannot import folder.csv: not a regular file. Nothing was written.\n"},
        {"--import good.csv --time days --status status",
         "riskfit: cannot import good.csv: --time days names no column; the variables are TIME STATUS A B. "
         "Nothing was written.\n"},
        {"--import good.csv --time time --status status",
         "riskfit: cannot import good.csv: GOOD.TXT exists (--force replaces it). Nothing was written.\n"},
        {"--import data.dat --time time --status status --force",
         "riskfit: cannot import data.dat: DATA.DAT would replace the file imported. Nothing was written.\n"},
        {"--import good.csv --time time --status status --output out/",
         "riskfit: cannot import good.csv: --output out/ names a folder, not the files' name. Nothing was "
         "written.\n"},
        {"--import good.csv --time time --status status --output out/" + std::string(32, 'L'),
         "riskfit: cannot import good.csv: --output out/" + std::string(32, 'L') +
             ": riskfit's dictionary question takes a name of at most 35 characters, so the files' name (after its "
             "folder) may have at most 31. Nothing was written.\n"},
        {"--import good.csv --time time --status status --output nofolder/OUT",
         "riskfit: cannot import good.csv: nofolder/OUT.DAT cannot be written (No such file or directory). "
         "Nothing was written.\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = RunCommand(dir, c.Arguments);
        EXPECT_EQ(result.ExitStatus, 1) << c.Arguments;
        // Standard error's messages come broken at blanks within 79 columns.
        std::string joined = result.Errors;
        // A break stands in place of one blank, so turning it back restores the sentence. The last
        // newline is kept, as the expected texts end with it; writing i + 1 < size keeps an empty
        // text from wrapping round.
        for (std::size_t i = 0; i + 1 < joined.size(); ++i)
            if (joined[i] == '\n')
                joined[i] = ' ';
        EXPECT_EQ(joined, c.Error) << c.Arguments;
        // Measures the lines as printed, before joining, without their newline.
        for (std::size_t start = 0, end; (end = result.Errors.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 79u) << c.Arguments;
        EXPECT_EQ(result.Output, "") << c.Arguments;
        // The user's GOOD.TXT is still there, and neither an output folder nor a partial file has
        // appeared.
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"GOOD.TXT", "data.dat", "folder.csv", "good.csv", "mixed.csv"}))
            << c.Arguments;
    }
    // --force replaces the three; --output puts them elsewhere, under its name.
    const CommandResult forced = RunCommand(dir, "--force --status status --import good.csv --time time");
    EXPECT_EQ(forced.ExitStatus, 0) << forced.Errors;
    // The heading row is gone and the cells are separated by blanks.
    EXPECT_EQ(ReadWholeFile(dir / "GOOD.DAT"), "1 1 2 3\n");
    EXPECT_NE(ReadWholeFile(dir / "GOOD.TXT").find("Codebook of GOOD.DAT and GOOD.DIC"), std::string::npos);
    // Made beforehand, since an import does not create its output folder, as the nofolder case
    // shows.
    fs::create_directory(dir / "out");
    const CommandResult elsewhere = RunCommand(dir, "--import good.csv --time time --status status --output out/trial");
    EXPECT_EQ(elsewhere.ExitStatus, 0) << elsewhere.Errors;
    // A name given with --output keeps its small letters, unlike one taken from the CSV.
    EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"trial.DAT", "trial.DIC", "trial.TXT"}));
    EXPECT_NE(elsewhere.Output.find("Start riskfit in out and answer trial.DAT and trial.DIC"), std::string::npos)
        << elsewhere.Output;
    // The longest name allowed: with ".DIC" it fills the 35 characters exactly.
    const std::string longest = std::string(31, 'L');
    const CommandResult longName = RunCommand(dir, "--import good.csv --time time --status status --output out/" + longest);
    EXPECT_EQ(longName.ExitStatus, 0) << longName.Errors;
    EXPECT_TRUE(fs::exists(dir / "out" / (longest + ".DIC")));
}

// Options that name what the file does not have are usage errors.
TEST(ImportSession, UnknownColumnsAreUsageErrors)
{
    const fs::path dir = EmptyWorkDir();
    std::ofstream(dir / "good.csv") << "time,status,a,b\n1,1,2,3\n";
    // Names are matched without regard to case, so b and B are one column named twice. With
    // --time-between, --time names the new variable, and STATUS is already taken.
    const struct {
        const char* Arguments;
        const char* Error;
    } cases[] = {
        {"--columns a,nope", "riskfit: --columns nope names no column; the variables are TIME STATUS A B\n"},
        {"--drop b,B", "riskfit: --drop names B twice\n"},
        {"--time-between a,b --time status", "riskfit: --time status: another column is named STATUS\n"},
    };
    for (const auto& c : cases) {
        std::string arguments = std::string("--import good.csv --status status ") + c.Arguments;
        // Adds the required time column unless the case gives its own. The blank in the searched
        // text matters: without it "--time-between" would count as "--time".
        if (arguments.find("--time ") == std::string::npos)
            arguments += " --time time";
        const CommandResult result = RunCommand(dir, arguments);
        // Status 2 marks a mistake in the options, against 1 for an import that failed.
        EXPECT_EQ(result.ExitStatus, 2) << arguments;
        // The message is followed by the usage text, which is cut off here so that its wording can
        // change freely.
        EXPECT_EQ(result.Errors.substr(0, result.Errors.find("usage:")), c.Error) << arguments;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"good.csv"});
    }
}

// A cell of ten million bytes, text or digits, is refused at once, quoted
// by its first 40 characters.
TEST(ImportSession, HugeCellsQuotedShort)
{
    const fs::path dir = EmptyWorkDir();
    std::ofstream(dir / "text.csv") << "time,status,a,b\n1,1,2,3\n2,1," << std::string(10000000, 'x') << ",3\n3,1,4,5\n";
    std::ofstream(dir / "digits.csv") << "time,status,a,b\n1,1,2,3\n2,1," << std::string(10000000, '9') << ",3\n";
    // Text is quoted and digits are not. The digits form a valid number, but one far beyond single
    // precision's limit of about 3.4e38, hence the other message.
    const struct {
        const char* File;
        std::string Error;
    } cases[] = {
        {"text.csv", "riskfit: cannot import text.csv: line 3, column 3 (A): \"" + std::string(40, 'x') +
                         "...\" in a column of numbers. Nothing was written.\n"},
        {"digits.csv", "riskfit: cannot import digits.csv: line 3, column 3 (A): " + std::string(40, '9') +
                           "... is too large for single precision. Nothing was written.\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = RunCommand(dir, std::string("--import ") + c.File + " --time time --status status");
        EXPECT_EQ(result.ExitStatus, 1);
        std::string joined = result.Errors;
        // Undoes the line breaks as in FailuresWriteNothing, here by replacing them all and then
        // putting the final newline back.
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        joined.back() = '\n';
        EXPECT_EQ(joined, c.Error);
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"digits.csv", "text.csv"}));
}

// SIGTERM, SIGINT or SIGHUP while a large import writes its files: the
// import ends with 128 + the signal's number, and neither its temporaries
// nor any of its files are left.
TEST(ImportSession, SignalWhileWritingLeavesNothing)
{
    const fs::path dir = EmptyWorkDir();
    {
        // The inner block closes the stream, so the whole file is on disk before the first import
        // reads it.
        std::ofstream csv(dir / "large.csv");
        csv << "time,status";
        for (int c = 3; c <= 200; ++c)
            csv << ",c" << c;
        csv << "\n";
        for (int r = 1; r <= 16000; ++r) {
            csv << r << "," << r % 2;
            // Varied but repeatable values from 0 to 1000.002: row 1, column 3 gives 322106 / 1000
            // = 322.106. The largest sum, about 148 million, fits an int.
            for (int c = 3; c <= 200; ++c)
                csv << "," << (r * 7919 + c * 104729) % 1000003 / 1000.0;
            csv << "\n";
        }
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The temporaries live only while the files are written: on a busy
        // machine the watch below can miss them, and the import then ends
        // whole; such a try proves nothing and is made again.
        bool sent = false;
        // Outlives the tries, because the checks after the loop read the status of the last one.
        int status = 0;
        for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
            // A try that ended whole has left its three files, and without --force they would make
            // the next import refuse to start.
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().filename() != "large.csv")
                    fs::remove(entry.path());
            // Forked directly and not through a shell, so that pid is the import itself and the
            // signal reaches it.
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const int quiet = open("/dev/null", O_WRONLY);
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
                if (chdir(dir.c_str()) == 0)
                    execl(RISKFIT_BINARY, RISKFIT_BINARY, "--import", "large.csv", "--time", "time", "--status",
                          "status", static_cast<char*>(nullptr));
                // Reached only when chdir or execl failed. _exit skips the destructors of static
                // objects: with exit, the child's copy of the harness's folder list would delete
                // the folders the parent is still using.
                _exit(127);
            }
            // The signal comes once the data file's temporary is there.
            bool ended = false;
            // Looks every 200 microseconds, for at least 12 seconds of sleep in all, and stops as
            // soon as the signal is sent or the import has ended.
            for (int wait = 0; wait < 60000 && !sent && !ended; ++wait) {
                for (const auto& entry : fs::directory_iterator(dir))
                    if (entry.path().filename().string().find(".$") != std::string::npos) {
                        // The child has not been waited for yet, so its pid cannot have passed to
                        // another process even if it has just ended.
                        kill(pid, signal);
                        sent = true;
                        break;
                    }
                // WNOHANG returns at once while the import runs. When it returns the pid, the
                // child has been reaped and must not be waited for again, which is what ended
                // records.
                if (!sent && waitpid(pid, &status, WNOHANG) == pid)
                    ended = true;
                else if (!sent)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!ended) {
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
            }
            if (!sent) {
                // A missed try is repeated only if the import succeeded; a failure without a
                // signal ends the test.
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "an import that was sent no signal failed: status " << status;
            }
        }
        ASSERT_TRUE(sent) << "no try of 20 saw the import's temporary";
        // The program must catch the signal, clean up and exit by itself: 143 for SIGTERM, 130 for
        // SIGINT, 129 for SIGHUP. Dying of the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"large.csv"}) << signal;
    }
}

// Two imports to one base at once, without --force: one writes its three
// files, the other fails on the data file the first claimed and leaves
// nothing of its own.
TEST(ImportSession, ImportsAtOnceNeverReplaceEachOther)
{
    const fs::path dir = EmptyWorkDir();
    // The two files differ only in column a, 1 in the first and 2 in the second, so the data
    // written shows whose they are.
    for (const char* name : {"first", "second"}) {
        std::ofstream csv(dir / (std::string(name) + ".csv"));
        csv << "time,status,a,b\n";
        for (int r = 1; r <= 16000; ++r)
            csv << r << ",1," << (name[0] == 'f' ? 1 : 2) << ",3\n";
    }
    // Which import wins depends on timing, so the race is run many times.
    for (int round = 0; round < 20; ++round) {
        // Both imports run in the background and wait holds the shell until both are done. The
        // first cd belongs to the first background job, so the second needs its own. As wait hides
        // the programs' exit codes, each is written to a status file, and every capture has its
        // own number so the two never share one.
        const std::string command = "cd '" + dir.string() + "' && { '" RISKFIT_BINARY
                                    "' --import first.csv --time time --status status --output SAME > .out1 2> .err1;"
                                    " echo $? > .status1; } & { cd '" + dir.string() + "' && '" RISKFIT_BINARY
                                    "' --import second.csv --time time --status status --output SAME > .out2 2> .err2;"
                                    " echo $? > .status2; } & wait";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string first = ReadWholeFile(dir / ".status1"), second = ReadWholeFile(dir / ".status2");
        // Exactly one may win: two successes would mean that one replaced the other's files, two
        // failures that neither finished.
        ASSERT_TRUE((first == "0\n" && second == "1\n") || (first == "1\n" && second == "0\n")) << first << second;
        const bool firstWon = first == "0\n";
        const std::string loser = ReadWholeFile(dir / (firstWon ? ".err2" : ".err1"));
        EXPECT_NE(loser.find("exists (--force replaces it)"), std::string::npos) << loser;
        // The first row is eight characters with its newline, and its third number tells the
        // winner. The checks on the codebook and the dictionary then make sure that all three
        // files come from the same import.
        EXPECT_EQ(ReadWholeFile(dir / "SAME.DAT").substr(0, 8), firstWon ? "1 1 1 3\n" : "1 1 2 3\n");
        EXPECT_NE(ReadWholeFile(dir / "SAME.TXT").find(firstWon ? "imported from first.csv" : "imported from second.csv"),
                  std::string::npos);
        EXPECT_NE(ReadWholeFile(dir / "SAME.DIC").find(firstWon ? "Imported from first.csv" : "Imported from second.csv"),
                  std::string::npos);
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"SAME.DAT", "SAME.DIC", "SAME.TXT", "first.csv", "second.csv"}));
        // Without --force both imports of the next round would fail on these.
        for (const char* name : {"SAME.DAT", "SAME.DIC", "SAME.TXT"})
            fs::remove(dir / name);
    }
}

// A file of several megabytes, read in parts and pieces on the workers:
// the same three files and the same summary on one thread and on fifteen.
TEST(ImportSession, ManyThreadsWriteTheSameFiles)
{
    std::string csv = "id,time,status,group,note\r\n";
    // Row 1 reads 1,1.1,0,g1 and a quoted note holding a comma, doubled quotes and a line break;
    // every fourth note is NA. A line break therefore does not always end a record, which a reader
    // that splits the file into parts has to respect.
    for (int r = 1; r <= 200000; ++r)
        csv += std::to_string(r) + "," + std::to_string(r % 1999) + "." + std::to_string(r % 7) + "," +
               std::to_string(r % 3 == 0) + ",g" + std::to_string(r % 6) + "," +
               (r % 4 ? "\"a, \"\"b\"\"\r\nc\"" : "NA") + "\r\n";
    // Over 4 MiB, so that a shrunken file cannot quietly turn this into a test of a small input.
    ASSERT_GT(csv.size(), std::size_t(4) << 20);
    std::vector<std::vector<std::string>> files;
    std::vector<std::string> summaries;
    for (const char* threads : {"1", "15"}) {
        // A new folder for each run: the same output names would otherwise be refused the second
        // time.
        const fs::path dir = EmptyWorkDir();
        { std::ofstream(dir / "big.csv", std::ios::binary) << csv; }
        // The import inherits this through the shell. It is unset right after the run and before
        // the assertion, which may leave the test, so later tests do not see it.
        setenv("RISKFIT_THREADS", threads, 1);
        const CommandResult result =
            RunCommand(dir, "--import big.csv --time time --status status --max-records 200000");
        unsetenv("RISKFIT_THREADS");
        ASSERT_EQ(result.ExitStatus, 0) << threads << ": " << result.Errors;
        files.push_back({ReadWholeFile(dir / "BIG.DAT"), ReadWholeFile(dir / "BIG.DIC"), ReadWholeFile(dir / "BIG.TXT")});
        summaries.push_back(result.Output);
    }
    EXPECT_NE(summaries[0].find("200000 records, 5 variables"), std::string::npos) << summaries[0];
    EXPECT_EQ(summaries[1], summaries[0]);
    // Compared inside EXPECT_TRUE so that a difference prints the file's index and not megabytes
    // of text.
    for (std::size_t f = 0; f < files[0].size(); ++f)
        EXPECT_TRUE(files[1][f] == files[0][f]) << f;
}

} // namespace
