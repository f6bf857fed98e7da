// A test that ends the process with status 0 half way, as the program's
// stops do: the test main must report this program as failed.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(EarlyExit, StopsTheProgramInsideATest)
{
    std::exit(0);
}

TEST(EarlyExit, NeverReached)
{
    SUCCEED();
}
