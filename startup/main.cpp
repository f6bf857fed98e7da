/*
 * Sorts the command line into help, version, a file import or the interactive session. Help,
 * version and a failed import return their status from main, while a successful import ends the
 * process inside ImportCommand. The session reads its options first, then starts the platform, the
 * screen and the data set in that order before the menu opens. Mistakes in the options end with
 * status 2, and a platform that does not start with status 1.
 */
#include <cstring>
#include <string>

#include "console/memory_stop.h"
#include "data/data_set.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "ui/main_menu.h"

namespace {

// RISKFIT_PROGRAM and RISKFIT_VERSION come from the build: riskfit or riskfit87.
const std::string Program = RISKFIT_PROGRAM;

// Built at each call, since the program's name is joined in at run time, while RISKFIT_VERSION is
// a string literal joined at compile time.
std::string HelpText()
{
    return Program + " " RISKFIT_VERSION " - Cox proportional hazards analysis of censored survival data\n"
        "\n"
        "Usage: " + Program + " [--record FILE] [--max-records N]\n"
        "       " + Program + " --import FILE --time NAME --status NAME [--output BASE]\n"
        "               [--event VALUE] [--columns A,B,... | --drop A,B,...]\n"
        "               [--time-between START,END] [--allow-rounding] [--force]\n"
        "               [--max-records N]\n"
        "       " + Program + " --help | --version\n"
        "\n"
        "An interactive program for an 80 x 25 text terminal: it asks for a data file\n"
        "and the variables, then works from a numbered menu. When standard input or\n"
        "output is not a terminal, it reads its keys from standard input and writes\n"
        "each screen to standard output.\n"
#if defined(RISKFIT_COPROCESSOR)
        "This build uses the processor's x87 floating-point unit.\n"
#endif
        "\n"
        "  --record FILE  write every key typed to FILE, so that `" + Program + " < FILE`\n"
        "                 in the same folder repeats the session\n"
        "  --import FILE  turn a CSV or TSV file with a header row into BASE.DAT (the\n"
        "                 data), BASE.DIC (the dictionary) and BASE.TXT (a codebook),\n"
        "                 then exit; on an error (status 1) nothing is written\n"
        "  --time NAME    with --import: the survival-time column (its header or its\n"
        "                 variable name)\n"
        "  --status NAME  with --import: the censoring-indicator column, written as 1\n"
        "                 for an event and 0 otherwise\n"
        "  --event VALUE  with --import: the status value of an event (needed unless\n"
        "                 the status holds only 0 and 1)\n"
        "  --columns A,B,...\n"
        "                 with --import: keep only these columns, in this order\n"
        "  --drop A,B,... with --import: leave these columns out (a row-name column)\n"
        "  --time-between START,END\n"
        "                 with --import: the time is the days from the date column\n"
        "                 START to END, in a new column named by --time (TIME)\n"
        "  --allow-rounding\n"
        "                 with --import: take times or statuses that single\n"
        "                 precision stores as one value, or as 0\n"
        "  --output BASE  with --import: the files' names without .DAT, .DIC, .TXT\n"
        "                 (default: FILE's name made a variable name, in its folder;\n"
        "                 the name after the folder at most 31 characters)\n"
        "  --force        with --import: replace those files when they exist\n"
        "  --max-records N\n"
        "                 hold up to N records (16000 without it; fewer when memory\n"
        "                 is short), the last event-time group of any size, for\n"
        "                 registry-sized data; with --import: at most N records\n"
        "  --help         show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Environment:\n"
        "  RISKFIT_PRINT_COMMAND  prints a report sent to the printer (default: lp)\n"
        "  COMSPEC, SHELL         the command interpreter of \"13 - Exit to DOS\"\n"
        "                         (default: /bin/sh)\n"
        "  NO_COLOR               when set, monochrome attributes\n"
        "  OMP_NUM_THREADS        the most threads of a fit (default: one a processor)\n"
        "  RISKFIT_THREADS        the threads of every fit, however busy the machine\n"
        "  TERM                   the terminal type\n"
        "\n"
        "The manual: man " + Program + "\n";
}

// Prints the usage alone: the caller chooses the exit status and writes any message about the
// particular mistake beforehand.
void RefuseArguments()
{
    // Within 79 columns, where standard error's messages are broken.
    WriteStandardError("usage: " + Program + " [--help | --version | [--record FILE] [--max-records N]]\n"
                       "       " + Program + " --import FILE --time NAME --status NAME [--output BASE]\n"
                       "               [--event VALUE] [--columns A,B,... | --drop A,B,...]\n"
                       "               [--time-between START,END] [--allow-rounding] [--force]\n"
                       "               [--max-records N]\n");
}

} // namespace

int main(int argc, char** argv)
{
    SetMemoryFailureMessage(MemoryFailureLines, MemoryFailureLineCount);
    // Both informational options count only when they stand alone: `--help --record F` makes argc
    // 4, passes by here and is refused below with status 2.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        WriteStandardOutput(HelpText());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        WriteStandardOutput(Program + " " RISKFIT_VERSION "\n");
        return 0;
    }
    // Looked for anywhere among the arguments and ahead of the session's options, because
    // ImportCommand parses the whole line by its own rules.
    if (IsImportCommand(argc, argv)) {
        const int status = ImportCommand(argc, argv, Program);
        // ImportCommand has already named the mistake, so the usage follows it. Status 1 is an
        // import that failed for another reason, and its message stands alone.
        if (status == 2)
            RefuseArguments();
        return status;
    }
    const char* record = nullptr;
    // Each option here takes a value, so the loop steps by two and a value is never read as an
    // option: `--record --max-records` names a file --max-records.
    for (int a = 1; a < argc; a += 2) {
        // Zero means not given yet, as ParseRecordLimit accepts nothing below 1. A second
        // --max-records therefore fails this test and falls through to the refusal.
        if (std::strcmp(argv[a], "--max-records") == 0 && MaxRecordsOption == 0) {
            if (a + 1 == argc || !ParseRecordLimit(argv[a + 1], MaxRecordsOption)) {
                WriteStandardError(Program + ": " + RecordLimitComplaint + "\n");
                RefuseArguments();
                return 2;
            }
        } else if (std::strcmp(argv[a], "--record") == 0 && record == nullptr && a + 1 < argc &&
                   argv[a + 1][0] != '\0') {
            record = argv[a + 1];
        } else {
            // Reached by an unknown option, a repeated one, or a --record whose file name is
            // absent or empty.
            RefuseArguments();
            return 2;
        }
    }
    if (record != nullptr)
        PlatformRecordKeys(record); // a record that fails has said so; the session goes on
    // Comes before StartUp, which reads and sets the console's mode, cursor and window.
    if (!PlatformStart())
        return 1;
    StartUp();
    if (!DataSetSetUp()) // a failed stratum check has written its stop message
        MainMenu();
    // Does not return, so main needs no return statement here; the exit code is 0 even when the
    // menu was skipped.
    ShutDown();
}
