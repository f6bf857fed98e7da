// What the report tests share: the golden texts, the screen as a page of
// text, a folder for report files, and the screen a report shows while it
// waits for a key (the MORE prompt), caught by running out of keys there in
// a death test whose exit action saves the screen.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace report_capture {

namespace fs = std::filesystem;

inline std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Golden(const std::string& name)
{
    return ReadWhole(fs::path(RISKFIT_SOURCE_DIR) / "tests" / "report" / "golden" / name);
}

// The window as UTF-8 text, each row ended, trailing empty rows dropped.
inline std::string ScreenPage()
{
    std::string page = ScreenText();
    page.erase(page.find_last_not_of('\n') + 1);
    return page.empty() ? page : page + "\n";
}

// The folder of this test program's report files, removed when the
// program ends (not when a death test's child does).
struct ReportFolder {
    fs::path Path;
    pid_t Owner;
    ReportFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "riskfit-report-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        Path = made != nullptr ? made : pattern;
        Owner = getpid();
    }
    ~ReportFolder()
    {
        std::error_code ignored;
        if (getpid() == Owner)
            fs::remove_all(Path, ignored);
    }
};

inline fs::path WorkDir()
{
    static const ReportFolder folder;
    return folder.Path;
}

// A fresh report file name for each run: reports append to old files.
inline std::string NewReportName()
{
    static int count = 0;
    const fs::path path = WorkDir() / ("REPORT" + std::to_string(++count) + ".TXT");
    fs::remove(path);
    return path.string();
}

inline std::string& CapturePath()
{
    static std::string path;
    return path;
}

inline void SaveScreenAtExit()
{
    std::ofstream(CapturePath(), std::ios::binary) << ScreenPage();
}

// Runs `run` in a child that is given `keys` keys and ends at the key wait
// that follows them; returns the screen shown there.
template <typename Run>
std::string ScreenAtKeyWait(Run run, int keys)
{
    CapturePath() = (WorkDir() / "screen.txt").string();
    fs::remove(CapturePath());
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EXIT(
        {
            InstallExitAction(SaveScreenAtExit);
            PlatformQueueKeys(std::string(static_cast<std::size_t>(keys), ' '));
            run();
        },
        ::testing::ExitedWithCode(3), "end of input");
    return ReadWhole(CapturePath());
}

} // namespace report_capture
