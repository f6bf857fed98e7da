// The printer: a spool file for each printed report, handed to the print
// command (RISKFIT_PRINT_COMMAND, else lp) when the report is closed.
#include "platform/child_process.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

// Reserves a spool file name, and later runs the print command as a child on the finished file,
// turning its outcome into true or a message that tells where the report is kept. The caller
// writes the report between the two calls. The spool file is not deleted here, not even after a
// successful print.
std::string PrinterCommand()
{
    const std::string command = EnvironmentValue("RISKFIT_PRINT_COMMAND");
    return command.empty() ? "lp" : command;
}

std::string NewSpoolFileName()
{
    std::string directory = EnvironmentValue("TMPDIR");
    if (directory.empty())
        directory = "/tmp";
    std::string pattern = directory + "/riskfit-print-XXXXXX";
    // mkstemp fills in the X's within pattern and creates the file, so two sessions cannot get the
    // same name. Only the name goes back to the caller, hence the close below.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        // A TMPDIR that is missing or not writable ends up here and /tmp is tried; the last resort
        // is a fixed name in the current folder.
        pattern = "/tmp/riskfit-print-XXXXXX";
        const int again = mkstemp(pattern.data());
        if (again < 0)
            return "riskfit-print.txt";
        close(again);
        return pattern;
    }
    close(fd);
    return pattern;
}

bool PrintSpoolFile(const std::string& spoolPath, std::string& message)
{
    const std::string command = PrinterCommand();
    int status = 0;
    // The print command must not scribble over the screen.
    const int error = StartChildAndWait({command, spoolPath}, true, status);
    if (error != 0) {
        message = "The print command " + command + " could not be started (" + std::strerror(error) +
                  "); the report is kept in " + spoolPath + ".";
        return false;
    }
    // The exit status has a meaning only after a normal exit, so WIFEXITED is asked first; a
    // command ended by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                  : "was stopped by signal " + std::to_string(WTERMSIG(status));
        message = "The print command " + command + " " + how + "; the report is kept in " + spoolPath + ".";
        return false;
    }
    message.clear();
    return true;
}
