// Inside platform/ only: starting a program as a child and waiting for it.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (looked up on PATH) with the arguments argv[1..], never
// through a shell, and waits for it. The child starts with the default
// signal actions; with `quiet` its standard input and output are /dev/null.
// Returns 0 when the program was started (its wait status in waitStatus),
// else the errno of the failed start.
int StartChildAndWait(const std::vector<std::string>& argv, bool quiet, int& waitStatus);
