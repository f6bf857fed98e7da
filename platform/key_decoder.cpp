// The keyboard as the program reads it: a queue of key codes (an extended
// key as 0 and its scan code), filled by the terminal backend or by the
// decoder of scripted bytes, which turns terminal escape sequences into keys.
#include "platform/backend.h"
#include "platform/platform.h"

namespace {

// Codes waiting to be handed out. Room for the keys typed while a too-small
// terminal holds the program up.
constexpr int KeyQueueSize = 256;
int KeyQueue[KeyQueueSize];
int QueueFirst = 0, QueueCount = 0;

// A byte put back after a lone Esc.
int PendingByte = -1;

// The next code handed out is the scan code of an extended key that has
// been recorded already.
bool ScanCodeRecorded = false;

bool TakeByte(unsigned char& byte)
{
    if (PendingByte >= 0) {
        byte = static_cast<unsigned char>(PendingByte);
        PendingByte = -1;
        return true;
    }
    return NextInputByte(byte);
}

// Scan code of a terminal escape sequence ("ESC [" or "ESC O" already taken),
// given its parameter and final byte; 0 when unknown.
int SequenceScanCode(char introducer, int parameter, char final)
{
    switch (final) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'F': return 0x4F;
    case 'P': return 0x3B;
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    case 'M': return introducer == 'O' ? 13 : 0; // keypad Enter
    case '~':
        switch (parameter) {
        case 27: return 27; // Esc, as the key record writes it
        case 1: case 7: return 0x47;
        case 2: return 0x52;
        case 3: return 0x53;
        case 4: case 8: return 0x4F;
        case 5: return 0x49;
        case 6: return 0x51;
        case 11: return 0x3B;
        case 12: return 0x3C;
        case 13: return 0x3D;
        case 14: return 0x3E;
        case 15: return 0x3F;
        case 17: return 0x40;
        case 18: return 0x41;
        case 19: return 0x42;
        case 20: return 0x43;
        case 21: return 0x44;
        case 23: return 0x85;
        case 24: return 0x86;
        }
    }
    return 0;
}

int TakeDecodedKey()
{
    const int code = KeyQueue[QueueFirst];
    QueueFirst = (QueueFirst + 1) % KeyQueueSize;
    --QueueCount;
    return code;
}

} // namespace

// A key that does not fit any more is dropped whole, never half of an
// extended key.
void PushKey(int code)
{
    if (QueueCount >= KeyQueueSize)
        return;
    KeyQueue[(QueueFirst + QueueCount++) % KeyQueueSize] = code;
}

void PushExtended(int scan)
{
    if (QueueCount + 2 > KeyQueueSize)
        return;
    PushKey(0);
    PushKey(scan);
}

bool HaveDecodedKey() { return QueueCount > 0; }

void ResetKeyDecoder()
{
    QueueFirst = 0;
    QueueCount = 0;
    PendingByte = -1;
    ScanCodeRecorded = false;
}

bool DecodeNextKey()
{
    unsigned char byte;
    if (!TakeByte(byte))
        return false;
    if (byte == 0) {
        // Already in keyboard form: 0 and a scan code.
        unsigned char scan = 0;
        PushExtended(TakeByte(scan) ? scan : 0);
        return true;
    }
    if (byte == '\n') {
        PushKey(13);
        return true;
    }
    if (byte == 127) {
        PushKey(8);
        return true;
    }
    if (byte != 27) {
        PushKey(byte);
        return true;
    }
    unsigned char introducer;
    if (!TakeByte(introducer)) {
        PushKey(27);
        return true;
    }
    if (introducer != '[' && introducer != 'O') {
        PendingByte = introducer;
        PushKey(27);
        return true;
    }
    // Parameters (digits and ';'), then a final byte. The Linux console's
    // F1..F5 are "ESC [ [ A".."ESC [ [ E".
    int parameter = 0;
    bool firstParameter = true;
    bool linuxFunction = false;
    unsigned char c = 0;
    for (;;) {
        if (!TakeByte(c))
            return true; // a cut-off sequence gives nothing
        if (c >= '0' && c <= '9') {
            if (firstParameter && parameter < 1000)
                parameter = parameter * 10 + (c - '0');
        } else if (c == ';') {
            firstParameter = false;
        } else if (c == '[' && introducer == '[' && parameter == 0 && !linuxFunction) {
            linuxFunction = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            break;
        } else if (c < 0x20 || c > 0x7E) {
            return true; // not a sequence after all: drop it
        }
    }
    if (linuxFunction) {
        if (c >= 'A' && c <= 'E')
            PushExtended(0x3B + (c - 'A'));
        return true;
    }
    const int scan = SequenceScanCode(static_cast<char>(introducer), parameter, static_cast<char>(c));
    if (scan == 13 || scan == 27)
        PushKey(scan);
    else if (scan != 0)
        PushExtended(scan);
    return true;
}

#if defined(RISKFIT_TEST_HOOKS)
std::size_t PlatformPendingKeys()
{
    return ScriptBytesLeft() + static_cast<std::size_t>(QueueCount) + (PendingByte >= 0 ? 1 : 0);
}
#endif

#if defined(RISKFIT_TEST_HOOKS)
namespace {
void (*KeyHook)(int code) = nullptr;
}
void SetKeyTakenHook(void (*hook)(int code)) { KeyHook = hook; }
#endif

int KeyboardReadByte()
{
    // The terminal is asked for every key, also one that waits in the
    // queue already: it shows the screen first.
    if (ActiveBackend == TerminalBackend && !TerminalDecodeKey())
        EndOfInput();
    while (!HaveDecodedKey())
        if (!DecodeNextKey())
            EndOfInput();
    const int code = TakeDecodedKey();
    // An extended key is recorded whole at its 0, with the scan code that is
    // always queued behind it; the scan code's own read is not recorded.
    if (ScanCodeRecorded) {
        ScanCodeRecorded = false;
    } else if (code == 0 && HaveDecodedKey()) {
        RecordKey(0, KeyQueue[QueueFirst]);
        ScanCodeRecorded = true;
    } else {
        RecordKey(code, 0);
    }
#if defined(RISKFIT_TEST_HOOKS)
    if (KeyHook != nullptr)
        KeyHook(code);
#endif
    return code;
}
