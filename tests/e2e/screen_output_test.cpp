// A session without a terminal whose screens cannot be written (a full
// disk, a file past the size limit, a reader that went away) ends with
// status 4, its open report closed, and says why unless the reader left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

enum ScreenOutput { DevFull, ClosedPipe, FileWithSizeLimit };

struct Outcome {
    int Status = -1;
    std::string Errors;
};

// Runs riskfit in the folder on the keys, its standard output as given
// (the file .stdout for FileWithSizeLimit, limited to `limit` bytes).
Outcome RunWithScreensTo(ScreenOutput output, const fs::path& folder, const std::string& keys, rlim_t limit = 0)
{
    std::ofstream(folder / ".keys", std::ios::binary) << keys;
    int pipeEnds[2] = {-1, -1};
    if (output == ClosedPipe && pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(120);
        const int keysIn = open(".keys", O_RDONLY);
        const int errorsOut = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int screensOut = -1;
        if (output == DevFull) {
            screensOut = open("/dev/full", O_WRONLY);
        } else if (output == ClosedPipe) {
            close(pipeEnds[0]);
            screensOut = pipeEnds[1];
        } else {
            screensOut = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        if (keysIn < 0 || errorsOut < 0 || screensOut < 0)
            _exit(121);
        dup2(keysIn, STDIN_FILENO);
        dup2(screensOut, STDOUT_FILENO);
        dup2(errorsOut, STDERR_FILENO);
        execl(RISKFIT_BINARY, "riskfit", static_cast<char*>(nullptr));
        _exit(122);
    }
    if (output == ClosedPipe) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    Outcome outcome;
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.Errors = ReadWholeFile(folder / ".stderr");
    return outcome;
}

TEST(ScreenOutput, AFailedWriteEndsWithStatus4AndTheReason)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* name;
        ScreenOutput output;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"a full device", DevFull, "riskfit: cannot write the screens to standard output: No space left on device\n"},
        {"a pipe nobody reads: no word", ClosedPipe, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunWithScreensTo(c.output, NewWorkDir(), StanfordStartKeys() + "13\rN");
        EXPECT_EQ(outcome.Status, 4) << c.name;
        EXPECT_EQ(outcome.Errors, c.errors) << c.name;
    }
}

// The report file of batch mode without the lines that hold the time of
// day or the time a fit took.
std::string ReportWithoutTimes(const fs::path& folder)
{
    std::istringstream in(ReadWholeFile(folder / "REPORT.TXT"));
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Time ", 0) != 0 && line.rfind("RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -", 0) != 0 &&
            line.rfind("PROC. TIME", 0) != 0)
            kept += line + "\n";
    return kept;
}

// Batch mode fits AGE, then T5, to a report file: the screen of AGE's fit
// is written only when T5's begins, with AGE's report written and the file
// still open. Past a size limit there, the report holds AGE's fit whole.
TEST(ScreenOutput, TheOpenReportIsClosedFirst)
{
    const std::string keys = StanfordStartKeys("FREPORT.TXT\r") + "3\r1\x1b[C\x1b[C\x1b[C \x1b[C \x1b[27~Y\x1b[27~Y";
    const SessionResult whole = RunSession(keys);
    ASSERT_EQ(whole.Errors, "riskfit: end of input\n");
    const std::string full = ReportWithoutTimes(whole.WorkDir);
    const std::string ageScreen = "CYCLE    LOG-LIKELIHOOD";
    std::size_t screensBefore = 0; // the bytes of the screens up to the one of AGE's fit
    for (std::size_t s = 0; s < whole.Screens.size() && whole.Screens[s].find("\nAGE\n" + ageScreen) == std::string::npos;
         ++s)
        screensBefore += whole.Screens[s].size() + 2;
    ASSERT_LT(screensBefore, whole.Output.size());

    const fs::path folder = NewWorkDir();
    const Outcome outcome = RunWithScreensTo(FileWithSizeLimit, folder, keys, screensBefore + 1);
    EXPECT_EQ(outcome.Status, 4);
    EXPECT_EQ(outcome.Errors, "riskfit: cannot write the screens to standard output: File too large\n");
    const std::string cut = ReportWithoutTimes(folder);
    EXPECT_NE(cut.find("AGE"), std::string::npos) << cut;
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ(full.substr(0, cut.size()), cut);
}

} // namespace
