// The temporary exit to the command interpreter. The child runs in memory of
// its own, so there is no memory block to shrink or free list to park; the
// messages, their order and the result codes stay those of the PC program.
#include "shell/shell.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t MaxCommandLength = 255;

std::string CommandInterpreter()
{
    std::string interpreter = EnvironmentValue("COMSPEC");
    if (interpreter.empty())
        interpreter = EnvironmentValue("SHELL");
    if (interpreter.empty())
        interpreter = "/bin/sh";
    return interpreter;
}

// One key, read straight from the keyboard and not echoed; an extended key
// is taken whole so that its scan code does not reach the next reader.
void WaitOneKey()
{
    if (KeyboardReadByte() == 0)
        KeyboardReadByte();
}

const char* FailureMessage(int16_t code)
{
    switch (code) {
    case -1: return "Insufficient memory to store free list.";
    case -2: return "DOS setblock error before EXEC call.";
    case -3: return "DOS setblock error after EXEC call  -- critical error!";
    case -4: return "Insufficient memory to run DOS command.";
    }
    return nullptr;
}

} // namespace

int16_t ExecuteCommand(const std::string& command, bool useInterpreter, void (*progress)(uint8_t stage, uint32_t kilobytes))
{
    const std::string line = command.substr(0, MaxCommandLength);
    const bool interactive = line.empty();
    if (interactive)
        useInterpreter = true;

    std::string program;
    std::vector<std::string> arguments;
    std::string argumentText;
    if (useInterpreter) {
        program = CommandInterpreter();
        if (!interactive)
            arguments = {"-c", line};
    } else {
        const std::size_t blank = line.find(' ');
        program = line.substr(0, blank);
        if (blank != std::string::npos)
            argumentText = line.substr(blank + 1);
    }

    if (progress) {
        progress(0, 0);
        if (interactive) {
            const int64_t kilobytes = FreeMemoryBytes() / 1024;
            progress(1, kilobytes < 0 ? 0 : kilobytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kilobytes));
        }
    }

    const int error = useInterpreter ? RunChildArguments(program, arguments) : RunChildProgram(program, argumentText);

    if (progress) {
        if (interactive || error != 0)
            progress(2, 0);
        progress(3, 0);
    }
    return static_cast<int16_t>(error > INT16_MAX ? INT16_MAX : error);
}

void ShellProgress(uint8_t stage, uint32_t kilobytes)
{
    if (stage == 1) {
        ConsoleWrite("\nApproximately " + std::to_string(kilobytes) + " kbytes available.\n");
        ConsoleWrite("Type EXIT to return to program...\n");
    } else if (stage == 2) {
        ConsoleWrite("Press any key to continue... ");
        WaitOneKey();
    }
}

void TemporaryExit()
{
    const int16_t result = ExecuteCommand("", true, ShellProgress);
    if (result == 0)
        return;
    ConsoleWrite("\n");
    if (const char* message = FailureMessage(result))
        ConsoleWrite(message);
    else
        ConsoleWrite("DOS error code #" + std::to_string(result));
    ConsoleWrite("\n");
    ConsoleWrite("Press any key to continue ...\n");
    WaitOneKey();
}
