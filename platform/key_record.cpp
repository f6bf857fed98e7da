// The key record of `riskfit --record FILE`: every key the program reads,
// written in the bytes that the key decoder turns back into the same key, so
// that a session without a terminal on FILE repeats the session. Each key is
// written out as it is read, so that a crash loses none of the keys before it.
#include "platform/backend.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

OpenFile* RecordFile = nullptr;
std::string RecordPath;
// The message of a record that broke off on a terminal, written again once
// the terminal is back in its normal mode.
std::string FailureMessage;

// The bytes of an extended key: the escape sequence a terminal sends for
// it, or the keyboard form (0 and the scan code), which the decoder also reads.
std::string ExtendedKeyBytes(int scan)
{
    switch (scan) {
    case 0x48: return "\x1b[A";
    case 0x50: return "\x1b[B";
    case 0x4D: return "\x1b[C";
    case 0x4B: return "\x1b[D";
    case 0x47: return "\x1b[H";
    case 0x4F: return "\x1b[F";
    case 0x52: return "\x1b[2~";
    case 0x53: return "\x1b[3~";
    case 0x49: return "\x1b[5~";
    case 0x51: return "\x1b[6~";
    case 0x3B: return "\x1bOP";
    case 0x3C: return "\x1bOQ";
    case 0x3D: return "\x1bOR";
    case 0x3E: return "\x1bOS";
    case 0x3F: return "\x1b[15~";
    case 0x40: return "\x1b[17~";
    case 0x41: return "\x1b[18~";
    case 0x42: return "\x1b[19~";
    case 0x43: return "\x1b[20~";
    case 0x44: return "\x1b[21~";
    case 0x85: return "\x1b[23~";
    case 0x86: return "\x1b[24~";
    }
    return std::string(1, '\0') + static_cast<char>(scan);
}

// Esc is written as a sequence of its own: a bare Esc byte followed by a
// recorded '[' or 'O' would be read back as the start of a cursor key.
std::string KeyBytes(int code)
{
    if (code == 13)
        return "\r";
    if (code == 27)
        return EscapeKeySequence;
    return std::string(1, static_cast<char>(code));
}

void RepeatFailureAfterTheEnd()
{
    if (!FailureMessage.empty())
        WriteStandardError(FailureMessage);
}

const char* const BrokenRecordStart = "riskfit: the key record ";

std::string BrokenRecordReason(int error) { return " broke off (" + FileErrorText(error) + ");"; }

std::string BrokenRecordText(const std::string& path, int error)
{
    return BrokenRecordStart + path + BrokenRecordReason(error) + " the keys after it are not recorded.";
}

// The message on one row: a long name of the record gives way to "..." in
// its middle, as far as needed for the reason to stay whole; what still
// does not fit, to "..." at the end.
std::string BrokenRecordNotice(int error)
{
    constexpr int Dots = 3, ShortestName = 7;
    std::string path = RecordPath;
    const int room = MessageColumns - Dots - static_cast<int>(std::strlen(BrokenRecordStart)) -
                     static_cast<int>(BrokenRecordReason(error).size());
    if (BrokenRecordText(path, error).size() > static_cast<std::size_t>(MessageColumns) && room >= ShortestName &&
        path.size() > static_cast<std::size_t>(room)) {
        const std::size_t kept = static_cast<std::size_t>(room - Dots), head = kept / 2;
        path = path.substr(0, head) + "..." + path.substr(path.size() - (kept - head));
    }
    return ShortenedText(BrokenRecordText(path, error), MessageColumns);
}

// On a terminal the message is written on the program's bottom row with a
// beep, and again on the terminal's own screen when the program has ended.
void ReportBrokenRecord(int error)
{
    const std::string message = BrokenRecordText(RecordPath, error) + "\n";
    if (ActiveBackend != TerminalBackend) {
        WriteStandardError(message);
        return;
    }
    FailureMessage = message;
    const int column = ConsoleWhereX(), row = ConsoleWhereY();
    const uint8_t attribute = ConsoleAttribute();
    std::string notice = BrokenRecordNotice(error);
    notice.resize(MessageColumns, ' ');
    ConsoleGotoXY(1, ConsoleWindowRows());
    ConsoleSetAttribute(0x70);
    ConsoleWrite(notice);
    ConsoleSetAttribute(attribute);
    ConsoleGotoXY(column, row);
    SoundTone();
    ConsoleRefresh();
}

void WriteRecordBytes(const std::string& bytes)
{
    if (RecordFile == nullptr)
        return;
    int error = WriteFileBlock(RecordFile, bytes);
    if (error == 0)
        error = FlushFile(RecordFile);
    if (error != 0) {
        CloseFile(RecordFile);
        RecordFile = nullptr;
        ReportBrokenRecord(error);
    }
}

// The record ends complete on every way out.
void CloseRecord()
{
    if (RecordFile == nullptr)
        return;
    const int error = CloseFile(RecordFile);
    RecordFile = nullptr;
    if (error != 0)
        ReportBrokenRecord(error);
}

} // namespace

int PlatformRecordKeys(const std::string& path)
{
    CloseRecord();
    RecordPath = path;
    int error = 0;
    // A fresh record: keys appended to an older one would replay both.
    errno = 0;
    if (KindOfFile(path) == RegularFile && !PlatformDeleteFile(path))
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        error = OpenOutputFile(path, RecordFile);
    if (error != 0) {
        RecordFile = nullptr;
        WriteStandardError("riskfit: cannot record the keys in " + path + ": " + FileErrorText(error) +
                   "; the session goes on without a record.\n");
        // On a terminal the program's screen would hide the message at once.
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
            WriteStandardError("Press Enter to go on. ");
            char byte = 0;
            while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n' && byte != '\r') {
            }
        }
        return error;
    }
    // Registered before the terminal is taken, so that it runs after the
    // terminal is back in its normal mode.
    static bool repeatRegistered = false;
    if (!repeatRegistered)
        repeatRegistered = std::atexit(RepeatFailureAfterTheEnd) == 0;
    InstallExitAction(CloseRecord);
    return 0;
}

bool KeysRecorded()
{
    return RecordFile != nullptr;
}

void RecordKey(int code, int scan)
{
    if (RecordFile == nullptr)
        return;
    WriteRecordBytes(code == 0 ? ExtendedKeyBytes(scan) : KeyBytes(code));
}

#if defined(RISKFIT_TEST_HOOKS)
void StopKeyRecord()
{
    CloseRecord();
}
#endif
