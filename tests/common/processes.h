// Real processes at once, for what several sessions do to the same file:
// each child runs its part after all of them have started.
#pragma once

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Runs work(0), work(1)... work(count - 1) in as many child processes,
// released together once all exist; the result of each is its exit status
// (-1 when it did not end normally). A child ends with _exit, so nothing of
// the test program's own way out runs in it.
inline std::vector<int> RunTogether(int count, const std::function<int(int)>& work)
{
    int gate[2];
    if (pipe(gate) != 0)
        return {};
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char byte = 0;
            while (read(gate[0], &byte, 1) > 0) {
            }
            close(gate[0]);
            _exit(work(i));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // the end of the pipe releases every child at once
    std::vector<int> statuses;
    for (const pid_t pid : children) {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            statuses.push_back(-1);
        else
            statuses.push_back(WEXITSTATUS(status));
    }
    return statuses;
}
