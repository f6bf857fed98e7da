// Each test works in a fresh folder of its own, so that the upper-case file
// names the editor produces can be used as they are typed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/common/console_fixture.h"

class InTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshScreen();
        Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "riskfit-data-XXXXXX").string();
        Folder = mkdtemp(pattern.data());
        std::filesystem::current_path(Folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    static void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path Folder, Previous;
};
