// Terminal strings from the terminal database with their padding worked
// out, kept as bytes for code that may not call the library when it writes
// them (the suspension's signal handler). Apart from the rest of the
// terminal backend, since the database's header defines the capability
// names (columns, lines...) as macros.
#include "platform/backend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace {

char* Target = nullptr;
std::size_t Room = 0, Used = 0;
bool Overflow = false;

int TakeByte(int byte)
{
    if (Used < Room)
        Target[Used++] = static_cast<char>(byte);
    else
        Overflow = true;
    return byte;
}

bool Present(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

std::size_t Expand(const char* value, char* out, std::size_t room)
{
    if (!Present(value))
        return 0;
    Target = out;
    Room = room;
    Used = 0;
    Overflow = false;
    tputs(value, 1, TakeByte);
    Target = nullptr;
    return Overflow ? 0 : Used;
}

} // namespace

bool TerminalHasString(const char* name)
{
    return Present(tigetstr(name));
}

std::size_t TerminalString(const char* name, char* out, std::size_t room)
{
    return Expand(tigetstr(name), out, room);
}

std::size_t TerminalCursorAt(int row, int column, char* out, std::size_t room)
{
    const char* address = tigetstr("cup");
    return Present(address) ? Expand(tiparm(address, row, column), out, room) : 0;
}
