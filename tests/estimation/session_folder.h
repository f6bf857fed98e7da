// What a session typed into the dialogues starts from: a fresh screen and
// program state, the defaults but a tight convergence criterion, and a
// temporary folder of its own, the current one until Close.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"

struct SessionFolder {
    std::filesystem::path Folder, Previous;

    void Open(const std::string& prefix)
    {
        StartFreshScreen();
        for (int a = 0; a < 256; ++a)
            ColourMap[a] = static_cast<uint8_t>(a);
        ScreenLines = 25;
        ResetReportStream();
        ResetState(true);
        ProgramParameters.ConvergenceCriterion = 1e-9;
        Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        Folder = mkdtemp(pattern.data());
        std::filesystem::current_path(Folder);
    }
    void Close()
    {
        FreeRecordStore();
        ResetReportStream();
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
};
