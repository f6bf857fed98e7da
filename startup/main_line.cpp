// Start-up and the shutdown.
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/memory_stop.h"
#include "console/report.h"
#include "data/data_set.h"
#include "estimation/fit_resources.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

constexpr uint16_t HiddenCursor = 0x2000;

// Runs on every way out, so that the user's cursor and report survive a stop.
void RestoreAtExit()
{
    ConsoleSetCursorShape(StartupCursor);
    CloseReportAtExit();
}

const char* BannerFor(FloatingPointKind kind)
{
    switch (kind) {
    case Coprocessor8087: return "RISKFIT (WITH 8087 SUPPORT)";
    case Coprocessor80287: return "RISKFIT (WITH 80287 SUPPORT)";
    case Coprocessor80387: return "RISKFIT (WITH 80387 SUPPORT)";
    default: return "RISKFIT (WITHOUT COPROCESSOR SUPPORT)";
    }
}

} // namespace

uint8_t MonochromeAttribute(uint8_t attribute)
{
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    const int blink = attribute & 0x80;
    const int shade = foreground == 0 ? 0 : (foreground <= 7 ? 7 : 15);
    const int entry = background == 0 ? shade : (0x70 | (shade == 15 ? 0 : shade));
    return static_cast<uint8_t>(entry | blink);
}

void BuildColourMap(bool monochrome)
{
    for (int a = 0; a < 256; ++a)
        ColourMap[a] = monochrome ? MonochromeAttribute(static_cast<uint8_t>(a)) : static_cast<uint8_t>(a);
}

void StartUp()
{
#ifdef RISKFIT_COPROCESSOR
    if (FloatingPointHardware() == NoCoprocessor) {
        WriteLine("Numeric co-processor required");
        EndProgram(0);
    }
#endif
    // Failed allocations already come back empty (AllocateBlock); callers
    // check. Those of the run-time end in the same stop.
    InstallMemoryFailureStop(MemoryFailureReport);
    InstallExitAction(RestoreAtExit);
#if !defined(RISKFIT_COPROCESSOR)
    // A large data file read, and the records' order at size, on the fit's threads.
    SetDataThreadChoice(SideFitThreads);
#endif
    ProgramBanner = BannerFor(FloatingPointHardware());

    const int mode = ConsoleVideoMode();
    ColourScreen = mode != 7;
    BuildColourMap(mode == 0 || mode == 2 || mode == 7);

    StartupCursor = ConsoleCursorShape();
    ConsoleSetCursorShape(HiddenCursor);

    ConsoleTextMode(); // the platform keeps it for ConsoleRestoreTextMode
    ScreenLines = ConsoleUses8x8Font() ? 43 : 25;
    ConsoleSetWindow(ScreenLines);

    if (ColourScreen) {
        NormalCursor = 0x0607;
        InsertCursor = 0x0507;
    } else {
        NormalCursor = 0x0B0C;
        InsertCursor = 0x090C;
    }
    ResetState(true);
}

void ShutDown()
{
    ConsoleRestoreTextMode();
    ConsoleSetCursorShape(StartupCursor);
    ConsoleClearScreen();
    EndProgram(0);
}
