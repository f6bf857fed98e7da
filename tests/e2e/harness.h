// Runs the riskfit binary as a user would in a non-terminal session: keys on
// standard input, each screen on standard output followed by a form feed line.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

struct SessionResult {
    std::vector<std::string> Screens; // each screen's text as dumped
    std::string Output;
    std::string Errors;
    int ExitStatus = -1;
    std::filesystem::path WorkDir;

    // The last screen that contains the text, or "" when none does.
    std::string ScreenWith(const std::string& text) const
    {
        for (auto it = Screens.rbegin(); it != Screens.rend(); ++it)
            if (it->find(text) != std::string::npos)
                return *it;
        return {};
    }
    std::string FileText(const std::string& name) const
    {
        std::ifstream in(WorkDir / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The line of the text that holds the needle, "" when none does.
inline std::string LineWith(const std::string& text, const std::string& needle)
{
    const auto at = text.find(needle);
    if (at == std::string::npos)
        return {};
    const auto begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The working folders of this test program, removed when it ends.
struct WorkDirList {
    std::vector<std::filesystem::path> Dirs;
    ~WorkDirList()
    {
        std::error_code ignored;
        for (const auto& dir : Dirs)
            std::filesystem::remove_all(dir, ignored);
    }
};
inline WorkDirList SessionWorkDirs;

// A fresh working folder holding copies of the example data files.
inline std::filesystem::path NewWorkDir()
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "riskfit-e2e-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    fs::path dir = made ? made : pattern;
    SessionWorkDirs.Dirs.push_back(dir);
    for (const char* name : {"STANFORD.DAT", "KIDNEY.DAT", "MYELOID.DAT"})
        fs::copy_file(fs::path(RISKFIT_SOURCE_DIR) / "examples" / name, dir / name, fs::copy_options::overwrite_existing);
    return dir;
}

inline SessionResult RunSession(const std::string& keys, std::filesystem::path workDir = {},
                                const std::string& binary = RISKFIT_BINARY, const std::string& environment = "")
{
    namespace fs = std::filesystem;
    SessionResult result;
    result.WorkDir = workDir.empty() ? NewWorkDir() : workDir;
    const fs::path keyFile = result.WorkDir / ".keys";
    const fs::path outFile = result.WorkDir / ".stdout";
    const fs::path errFile = result.WorkDir / ".stderr";
    std::ofstream(keyFile, std::ios::binary) << keys;
    const std::string command = "cd '" + result.WorkDir.string() + "' && env " + environment + " '" + binary +
                                "' < .keys > .stdout 2> .stderr";
    const int status = std::system(command.c_str());
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Output = ReadWholeFile(outFile);
    result.Errors = ReadWholeFile(errFile);
    std::string::size_type start = 0;
    for (;;) {
        const auto end = result.Output.find("\f\n", start);
        if (end == std::string::npos)
            break;
        result.Screens.push_back(result.Output.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

// The start-up dialogue on STANFORD.DAT up to the main menu, output to the
// destination given by `destinationKeys` ("S", or "F" + name + "\r").
inline std::string StanfordStartKeys(const std::string& destinationKeys = "S")
{
    return "STANFORD.DAT\r"  // data file
           "\r"              // no dictionary
           "5\r"             // variables
           "ID\rTIME\rSTATUS\rAGE\rT5\r"
           "Y"               // data ok
           "TIME\rSTATUS\r"  // key variables
           "1\r"             // response value
           "Stanford heart transplants\r" +
           destinationKeys;
}
