// Reads keys from the terminal through ncurses and turns them into the PC's
// codes, waiting outside ncurses so that a stop or a resize is seen at once.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/terminal_state.h"

#include <poll.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

// Unicode to code page 437; -1 when there is no such character.
int Cp437Code(wint_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    for (int i = 0x80; i < 256; ++i)
        if (Cp437[i] == static_cast<char32_t>(c))
            return i;
    for (int i = 1; i < 0x20; ++i)
        if (Cp437[i] == static_cast<char32_t>(c))
            return i;
    return -1;
}

int CursesKeyScanCode(int key)
{
    switch (key) {
    case KEY_HOME: return 0x47;
    case KEY_UP: return 0x48;
    case KEY_PPAGE: return 0x49;
    case KEY_LEFT: return 0x4B;
    case KEY_RIGHT: return 0x4D;
    case KEY_END: return 0x4F;
    case KEY_DOWN: return 0x50;
    case KEY_NPAGE: return 0x51;
    case KEY_IC: return 0x52;
    case KEY_DC: return 0x53;
    case KEY_F(11): return 0x85;
    case KEY_F(12): return 0x86;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return 0x3B + (key - KEY_F(1));
    return 0;
}

enum KeyOutcome { NoInput, KeyTaken, TerminalGone };

// Takes what the terminal has sent, without waiting for more.
KeyOutcome TakeTerminalKey()
{
    wint_t key = 0;
    const int kind = get_wch(&key);
    if (kind == ERR)
        return isatty(STDIN_FILENO) ? NoInput : TerminalGone;
    if (kind == KEY_CODE_YES) {
        if (key == KEY_RESIZE)
            CheckSize();
        else if (key == KEY_ENTER)
            PushKey(13);
        else if (key == KEY_BACKSPACE)
            PushKey(8);
        else if (const int scan = CursesKeyScanCode(static_cast<int>(key)); scan != 0)
            PushExtended(scan);
    } else if (key == '\n' || key == '\r') {
        PushKey(13);
    } else if (key == 127 || key == 8) {
        PushKey(8);
    } else if (key != 0) {
        if (const int code = Cp437Code(key); code > 0)
            PushKey(code);
    }
    return KeyTaken;
}

// Waits for a key, a redraw after a stop or a signal (a resize among them),
// outside the terminal use, so that Ctrl-Z stops the program at once.
bool WaitForTerminal()
{
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeRead, POLLIN, 0}};
    if (poll(ready, WakeRead >= 0 ? 2 : 1, -1) < 0)
        return true; // a signal: look again
    if (ready[1].revents & POLLIN)
        DrainWakeUps();
    return !(ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) || (ready[0].revents & POLLIN);
}

} // namespace

bool TerminalDecodeKey()
{
    for (;;) {
        {
            TerminalUseScope use;
            if (RedrawPending.load())
                RedrawAfterStop();
            // A key typed ahead is handed out only once the terminal shows
            // the screen it answers; keys typed while the terminal was too
            // small wait until it is big enough again.
            if (ModelChanged || TooSmall)
                PushModelToTerminal();
            if (!TooSmall && HaveDecodedKey())
                return true;
            const KeyOutcome outcome = TakeTerminalKey();
            if (outcome == TerminalGone)
                return false;
            if (outcome == KeyTaken)
                continue;
        }
        if (!WaitForTerminal())
            return false;
    }
}
