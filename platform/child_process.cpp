// Running a program as a child: the terminal is handed back in its normal
// mode while the child runs, and taken again when it ends. Without a
// terminal the child's standard input is /dev/null.
#include "platform/backend.h"
#include "platform/child_process.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Puts /dev/null in place of standard input; returns the descriptor that
// keeps the real one (closed in children), or -1 when nothing was changed.
int DetachStandardInput()
{
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0)
        return -1;
    const int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved < 0 || dup2(nothing, STDIN_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        close(nothing);
        return -1;
    }
    close(nothing);
    return saved;
}

void ReattachStandardInput(int saved)
{
    dup2(saved, STDIN_FILENO);
    close(saved);
}

} // namespace

int RunChildProgram(const std::string& program, const std::string& arguments)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < arguments.size()) {
        while (i < arguments.size() && (arguments[i] == ' ' || arguments[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < arguments.size() && arguments[i] != ' ' && arguments[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(arguments.substr(start, i - start));
    }
    return RunChildArguments(program, words);
}

int RunChildArguments(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return ENOENT;
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const bool terminal = SuspendTerminal();

    // The child gets the terminal's own keys: Ctrl-C reaches it, not us.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    // Without a terminal the keys are the program's script: the child reads
    // none of them, so that no keystroke is ever run as a command.
    const int savedInput = terminal ? -1 : DetachStandardInput();

    int status = 0;
    const int result = StartChildAndWait(words, false, status);

    if (savedInput >= 0)
        ReattachStandardInput(savedInput);

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);

    if (terminal)
        ResumeTerminal();
    return result;
}

std::string EnvironmentValue(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

int StartChildAndWait(const std::vector<std::string>& argv, bool quiet, int& waitStatus)
{
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int report[2];
    if (pipe(report) != 0)
        return errno;
    fcntl(report[0], F_SETFD, FD_CLOEXEC);
    fcntl(report[1], F_SETFD, FD_CLOEXEC);
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t child = fork();
    if (child == 0) {
        struct sigaction deflt {};
        sigemptyset(&deflt.sa_mask);
        deflt.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
            sigaction(s, &deflt, nullptr);
        if (quiet) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
        }
        close(report[0]);
        execvp(pointers[0], pointers.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error))
        return error > 0 ? error : 1;
    return 0;
}
