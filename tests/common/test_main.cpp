// The main of every test program. The program's stops end the process with
// exit code 0, which would make a test that reaches one look as if the whole
// program had passed: a process that ends before RUN_ALL_TESTS returns is
// turned into a failure here, unless it is a death test's child, whose ending
// is what its test checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

bool TestsFinished = false;
std::string RunningTest;

class RunningTestListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        RunningTest = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { RunningTest.clear(); }
};

void RefuseEarlyExit()
{
    if (TestsFinished || ::testing::internal::InDeathTestChild())
        return;
    const std::string where = RunningTest.empty() ? std::string("outside any test") : "in " + RunningTest;
    const std::string message = "\nFAILED: the test program ended " + where + " before its tests finished\n";
    if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nothing more can be said; the exit status still tells.
    }
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestListener);
    std::atexit(RefuseEarlyExit);
    const int result = RUN_ALL_TESTS();
    TestsFinished = true;
    return result;
}
