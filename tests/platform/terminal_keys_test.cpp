// Keys typed ahead on a terminal: each is handed to the program only once
// the terminal shows the screen the program has written by then, also the
// keys that wait in the queue (typed while the terminal was too small).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/common/test_terminal.h"

namespace {

std::string PushedScreen;
int UnseenKeys = 0;

void Resize(int terminal, int rows)
{
    winsize size{};
    size.ws_col = 80;
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(terminal, TIOCSWINSZ, &size);
    kill(getpid(), SIGWINCH);
}

// Two keys typed while the terminal is too small, read when it is big
// again, the screen changed between them; the status counts the keys
// handed out before the terminal showed the screen.
[[noreturn]] void ReadKeysTypedWhileTooSmall()
{
    const int terminal = StartOnATestTerminal();
    if (terminal < 0)
        std::_Exit(2);
    SetScreenPushHook([] { PushedScreen = ScreenText(); });
    SetKeyTakenHook([](int) { UnseenKeys += ScreenText() != PushedScreen; });
    ConsoleSetWindow(25);
    ConsoleClearScreen();
    ConsoleWrite("first page");
    // Too small while two keys come: they wait until it is big again.
    Resize(terminal, 20);
    if (write(terminal, "ab", 2) != 2)
        std::_Exit(2);
    std::thread([terminal] {
        sigset_t winch;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        pthread_sigmask(SIG_BLOCK, &winch, nullptr); // for the program's thread
        poll(nullptr, 0, 300);
        Resize(terminal, 25);
    }).detach();
    const int first = KeyboardReadByte();
    ConsoleWrite("\nsecond page");
    const int second = KeyboardReadByte();
    std::_Exit(first == 'a' && second == 'b' && UnseenKeys == 0 ? 0 : 10 + UnseenKeys);
}

TEST(TerminalKeysDeathTest, KeysWaitingInTheQueueComeAfterThePush)
{
    EXPECT_EXIT(ReadKeysTypedWhileTooSmall(), ::testing::ExitedWithCode(0), "");
}

} // namespace
