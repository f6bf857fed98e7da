// The machine underneath RISKFIT: text console, keyboard, tone, files, clock,
// memory, floating-point kind and process control, in the program's own terms
// (PC attributes, code-page-437 bytes, keyboard codes, 1-based rows and
// columns). Nothing outside platform/ includes a system header for these.
//
// Two backends sit behind these functions: a terminal backend (ncurses) when
// standard input and output are terminals, and a scripted backend otherwise,
// which reads keystrokes from standard input and writes each screen to
// standard output as plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- start, stop

// Chooses and starts the backend. Called once, first thing in main().
// Returns false (after writing a message to standard error) when the
// terminal cannot be used: smaller than 80 x 25 even after asking it to
// grow, a type the terminal database does not know or one that cannot place
// the cursor, or not enough memory to set it up (the memory message).
bool PlatformStart();

// The program's memory message, line by line, set first thing in main():
// PlatformStart writes it when the terminal cannot be set up for lack of
// memory, and the memory stop's last resort writes its first line.
void SetMemoryFailureMessage(const char* const* lines, int lineCount);

// Registers an action run, last registered first, on the program's own ways
// out: EndProgram, the end of scripted input, an unwritable screen. Actions
// must be safe to run more than once. A signal (SIGINT, SIGTERM, SIGHUP, a
// fault) runs none of them: its ending does only what is safe in a signal
// handler. It gives the terminal back in its normal modes, writes out what
// every open output file holds (a report ends at a line end), removes the
// files named by PrepareTemporaryName, and ends the process with status
// 128 + the signal's number.
void InstallExitAction(void (*action)());

// Sets up that ending before the program's first exit action or prepared
// name: for work that may be cut short while it has made no file yet.
void InstallSignalEnding();

// Names a file that the signal ending removes: a temporary, or an output
// that must not be left half-written. Prepared before the file is made,
// released once it has been renamed or removed (a name that no longer
// exists costs the ending nothing). The name is kept as given, relative to
// the folder the program runs in. False when the name cannot be kept
// (longer than a path may be, or 32 names are prepared already): a signal
// then leaves the file behind.
bool PrepareTemporaryName(const std::string& name);
// Releases one preparation of the name; nothing when it has none.
void ReleaseTemporaryName(const std::string& name);

// Runs the exit actions, restores the terminal and ends the process. On a
// terminal the last screen is then written on the terminal's own screen, so
// that a stop message stays readable; a cleared screen writes nothing. Apart
// from the exit actions, nothing on the way out takes memory from the heap.
[[noreturn]] void EndProgram(int exitCode);

// ------------------------------------------------------------------ console

constexpr int ScreenColumns = 80;
constexpr int MaxScreenRows = 50;

// Display facts answered at start-up.
int ConsoleVideoMode();        // 7 when the terminal has no colours (or NO_COLOR is set), else 3
bool ConsoleUses8x8Font();     // true when the terminal has 43 or more rows
uint16_t ConsoleTextMode();    // the mode found at start
void ConsoleRestoreTextMode(); // puts the terminal's own mode back (normal end)

// Output window: rows 1..lastRow, all 80 columns. Line ends scroll inside it.
void ConsoleSetWindow(int lastRow);
int ConsoleWindowRows();

void ConsoleClearScreen(); // clears the window in the current attribute, cursor to (1, 1)
void ConsoleGotoXY(int column, int row);
int ConsoleWhereX();
int ConsoleWhereY();
// UTF-8 of code-page-437 bytes, as the screen shows them (byte 0 a blank).
std::string Utf8FromCodePage437(std::string_view bytes);
// Writes code-page-437 bytes at the cursor in the current attribute.
// '\n' is a line end (column 1 of the next row, scrolling at the window's
// bottom), '\r' returns to column 1, 7 (bell) sounds the tone, 8 moves one
// column left; every other byte is a character cell.
void ConsoleWrite(std::string_view text);
void ConsoleSetAttribute(uint8_t attribute);
uint8_t ConsoleAttribute();

// Cursor shape as the PC video services have it: high byte start scan line,
// low byte end scan line; bit 0x2000 hides the cursor.
uint16_t ConsoleCursorShape();
void ConsoleSetCursorShape(uint16_t shape);

// Makes the terminal show the model now (long operations call this so that
// counters and markers appear while the program is busy). Cheap when nothing
// changed; a no-op for the scripted backend.
void ConsoleRefresh();
// The same for a counter that changes far more often than anyone can read:
// only when the terminal was last brought up to date at least this many
// milliseconds ago. The model keeps every write either way.
void ConsoleRefreshEvery(int milliseconds);

// ----------------------------------------------------------------- keyboard

// One key: an ordinary key gives its code (1..255); an extended key gives 0,
// and the next call gives its PC scan code (Home 0x47, Left 0x4B, Right 0x4D,
// End 0x4F, Ins 0x52, Del 0x53, Up 0x48, Down 0x50, PgUp 0x49, PgDn 0x51,
// F1..F10 0x3B..0x44, F11 0x85, F12 0x86). Backspace 8, Enter 13, Esc 27.
int KeyboardReadByte();

// -------------------------------------------------------------------- tone

void SoundTone(); // 440 Hz for 50 ms: the terminal bell

// -------------------------------------------------------------------- files
//
// Names come as the user typed them (upper case); every operation below
// finds the file through ResolveFileName. Results that can fail are error
// codes: 0 for success, else a code that FileErrorText puts into words.

// The file a typed name stands for: the name itself when it exists; else
// every folder of the path and the last component is the unique existing
// entry that equals it but for case. A last component with no such entry
// stays as typed, in the folder found (a file to be created); a folder with
// none leaves the whole name as typed. "CON" and "PRN" are returned unchanged.
std::string ResolveFileName(const std::string& name);

enum FileKind {
    NoFile,      // nothing of that name (a dangling link included)
    RegularFile, // links followed
    OtherFile,   // a folder, FIFO, device or socket: never opened as a file
};
FileKind KindOfFile(const std::string& name);
// True for an existing regular file whose name has no wildcard '?' or '*'.
bool PlatformFileExists(const std::string& name);
// Deletes a file; false when it could not be deleted.
bool PlatformDeleteFile(const std::string& name);

// The error of an operation on something that is not a regular file.
constexpr int NotRegularFileError = -1;
// Words for an error code, e.g. "No space left on device".
std::string FileErrorText(int error);

// An open file; only platform/ knows what it holds.
struct OpenFile;
// Opens an existing regular file for reading.
int OpenInputFile(const std::string& name, OpenFile*& file);
// Reads the next at most `size` bytes; `count` is 0 at the end of the file.
int ReadFileBlock(OpenFile* file, void* buffer, std::size_t size, std::size_t& count);
// Reads up to `size` bytes from `offset` on, from any thread at once and
// whatever position ReadFileBlock has reached; `count` falls short of
// `size` only at the end of the file.
int ReadFileBlockAt(OpenFile* file, int64_t offset, void* buffer, std::size_t size, std::size_t& count);
// The size of an open file in bytes as it is now; -1 when unknown.
int64_t OpenFileSize(OpenFile* file);
// Opens a file for writing at its end, creating it when it does not exist.
// A FIFO without a reader fails at once instead of waiting for one.
int OpenOutputFile(const std::string& name, OpenFile*& file);
// Adds bytes to the file's buffer. The buffer goes to the system in one
// write (in append mode: at the end of the file as it is at that moment) at
// FlushFile and CloseFile, whatever its size. So what one process writes
// between two flushes never mixes with another's, while the file takes
// several at once.
int WriteFileBlock(OpenFile* file, std::string_view bytes);
// Hands what is buffered to the system now, in one write.
int FlushFile(OpenFile* file);
// Writes out what is buffered, closes the file and frees the handle; the
// result tells whether everything written reached the file.
int CloseFile(OpenFile* file);

// Reads a regular file whole, or its first `limit` bytes when it is longer.
int ReadWholeFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes);
// Replaces the contents of a file, or creates it, so that at any moment the
// file holds either its old contents or all of the new: written to a
// temporary file beside it, forced to the disk and renamed over it. A link
// is written through to its target. A file the user may not write (its
// permissions, access lists or a read-only mount forbid it; for the
// superuser too when its permissions let no one write it) is refused with
// EACCES before anything changes, since the rename would replace it all
// the same. The new file takes the permissions (and the owner and group,
// as far as the user may give them) of the file it replaces, or those of
// any new file (the umask applies).
//
// Each save has a temporary of its own, the target's name with ".$PID-N"
// added (the process id and a count of its saves), so that saves of the
// same file at once, in several sessions, never touch each other's: the
// last rename wins, and each save's result is true of its own bytes. Before
// it writes, a save removes the temporaries in the target's folder whose
// process no longer runs (a save that was killed), whatever file they were
// for, and the target's temporaries of older versions ("NAME.$$$",
// "NAME.$0", "NAME.$1"...).
int WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes);
// Writes several files as WriteWholeFile writes one, so that all take their
// new contents or none does: every file is checked first, all are written
// to temporaries, and only then renamed one after another. When a rename
// fails, the files renamed before it are put back (a new file removed, a
// replaced one restored from a link to its old contents, where the file
// system has links). `failed` is the index of the file an error is about.
int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<uint8_t>>& contents,
                    std::size_t& failed);
// Writes several new files, all or none, and never over a file: each is
// staged beside its name as WriteWholeFiles stages it, then put in place in
// their order only where no file of that name exists, also one that
// appeared meanwhile; the first is the claim on the names. EEXIST, with
// `failed` its index, when one exists; the files put before it are removed.
int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<uint8_t>>& contents,
                  std::size_t& failed);
// The same two with the files' contents as views of bytes held elsewhere.
int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::string_view>& contents,
                    std::size_t& failed);
int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::string_view>& contents,
                  std::size_t& failed);
// The same two with each file's contents in pieces, one after the other;
// each piece but the last starts on its way to the disk once written.
int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                    std::size_t& failed);
int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                  std::size_t& failed);
// The pieces of a file's contents made while it is written: Make(index,
// Context) makes (*Pieces)[index] for every index, on up to Threads
// prepared workers in any order, and a piece is written once it and those
// before it are made. Nothing is made when the file cannot be staged.
struct PiecesMade {
    std::vector<std::string_view>* Pieces;
    int Threads;
    void (*Make)(int index, void* context);
    void* Context;
};
// The same two with the first file's pieces made as it is written; its
// entry of `contents` is not read.
int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                    std::size_t& failed, const PiecesMade& first);
int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                  std::size_t& failed, const PiecesMade& first);
// True when both names stand for the same existing file (links followed).
bool SameFile(const std::string& first, const std::string& second);

// The printer. Printed reports are spooled to a file and handed to the print
// command (RISKFIT_PRINT_COMMAND, default "lp") when the report is closed.
std::string PrinterCommand();
// Hands a finished spool file to the print command. Returns true when the
// command accepted it; on false, message says why, and the spool file is kept.
bool PrintSpoolFile(const std::string& spoolPath, std::string& message);
// A new spool file name for a printed report.
std::string NewSpoolFileName();

// -------------------------------------------------------------------- clock

struct ClockReading {
    int Year, Month, Day;
    int Hours, Minutes, Seconds, Hundredths;
};
ClockReading ReadClock();

// ------------------------------------------------------------------- memory

// Free memory in bytes, as the system reports it (64 bits).
int64_t FreeMemoryBytes();
// How many more threads the process may start under the process limit of
// its user (which counts threads) and the task limits of its control
// groups; -1 when nothing limits them.
int64_t ThreadRoom();
// Allocation with failure reported as nullptr. Blocks are zero-filled.
void* AllocateBlock(std::size_t bytes);
// A block with every page taken from the system now (a large block in huge
// pages where it gives them on request), so that the first use costs no
// page faults; what a large block holds is not defined. The pages of a
// large block are taken on up to `threads` of the prepared workers (never
// inside a pass).
void* AllocateTouchedBlock(std::size_t bytes, int threads = 1);
// Gives the whole pages of [start, start + bytes), a part of a block, back
// to the system, the block staying taken: they read as zeros when next
// used. Threads that give back parts of one block do so side by side.
void ReleaseBlockPages(void* start, std::size_t bytes);
void ReleaseBlock(void* block);
// Takes the run-time's blocks of up to 32 MB from the heap, not each from
// the system on its own: a mapping or unmapping stops the page faults of
// every thread of the process, and a run that allocates much on many
// threads at once (the import) waits for them.
void TakeBlocksFromTheHeap();
// Sets a reserve of memory aside for the way out, and makes every allocation
// that fails in the run-time (operator new: strings, tables) give the reserve
// back and call `stop`, which must end the program. So a failed allocation
// anywhere ends in the program's own memory message, never in an abort.
void InstallMemoryFailureStop(void (*stop)());

// ------------------------------------------------------------------ workers

// The program's own threads, for the likelihood pass and the side fits of
// forward addition, kept for the life of the process. The threads the user
// allows: OMP_NUM_THREADS, else one for each processor the process may run on.
int ThreadLimit();
// Processors the process may run on that no other task is running on now;
// for the program's own thread only (it counts itself and its workers out).
int FreeCores();
// The threads a fit is to run on whatever the free cores (RISKFIT_THREADS),
// as far as they start; 0 when not set.
int FixedThreads();
// Makes up to `wanted` threads (the caller counted) ready, starting the
// missing ones as far as the memory and the task limits of the process and
// its control groups allow; a thread that cannot start is no error. Never
// called inside a pass. Returns how many there are (1: the caller alone).
int PrepareWorkers(int wanted);
// The most indices a job of the workers shares out: a larger count runs
// on the caller alone.
constexpr int MaxWorkerIndices = 64;
// Runs work(index, context) for index 0 .. count - 1 on the caller and up
// to threads - 1 of the prepared workers, each index taken by whichever
// thread asks next; returns when all are done. Allocates nothing. Once no
// index is left for the caller, it calls whileWaiting(context), when given,
// each time others have finished one meanwhile.
void RunOnWorkers(int count, int threads, void (*work)(int index, void* context), void* context,
                  void (*whileWaiting)(void* context) = nullptr);
// The thread running now: 0 for the program's own, 1 .. for the workers.
int WorkerIndex();

// --------------------------------------------------------- floating point

enum FloatingPointKind { NoCoprocessor = 0, Coprocessor8087 = 1, Coprocessor80287 = 2, Coprocessor80387 = 3 };
// The arithmetic this build really uses: the riskfit87 build uses the
// processor's x87 unit and asks the processor whether it has one.
FloatingPointKind FloatingPointHardware();
// The vector units riskfit's likelihood pass can use: AVX2 with fused
// multiply-add, and AVX-512 beside them.
enum VectorUnit { PlainVectors = 0, Avx2Vectors = 1, Avx512Vectors = 2 };
// What the processor has (asked once), and what the pass uses: the same,
// unless a test chose less.
VectorUnit ProcessorVectorUnit();
VectorUnit VectorUnitInUse();
// Whether AVX-512 is in use and the processor also has its byte permutes
// and compresses (VBMI, VBMI2), its leading-zero counts (CD) and BMI2: the
// data-file reader then converts its short values eight at a time.
bool ByteVectorsInUse();

// ------------------------------------------------------------------ process

// Runs a program as a child with the terminal handed back in its normal
// mode; waits for it and takes the terminal again. Returns 0 when the child
// ran, else a positive error code (the errno of the failed start).
int RunChildProgram(const std::string& program, const std::string& arguments);
// As RunChildProgram, with the arguments given one by one (no splitting on
// blanks), for a command line handed whole to the command interpreter.
int RunChildArguments(const std::string& program, const std::vector<std::string>& arguments);
// Value of an environment variable, empty when absent.
std::string EnvironmentValue(const std::string& name);

// --------------------------------------------------------------- key record

// Starts a fresh record in the file (`riskfit --record FILE`): every key the
// program reads from now on is written there as soon as it is read, in the
// bytes a session without a terminal reads (Enter "\r", Esc "\x1b[27~",
// cursor and function keys as terminal escape sequences), so that such a
// session on the file repeats this one. Called before PlatformStart. A file
// that cannot be written is reported on standard error (on a terminal the
// user presses Enter to go on) and gives its error code; a write that fails
// later ends the record with a message, and the session goes on either way.
int PlatformRecordKeys(const std::string& path);

// ------------------------------------------------------- standard streams

// Texts of the command line's own answers (--help, --version, usage).
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// ------------------------------------------------------------- test hooks

// Compiled only into the test builds (RISKFIT_TEST_HOOKS), never into the
// programs users run.
#if defined(RISKFIT_TEST_HOOKS)
// Starts the scripted backend on the given keystrokes instead of standard
// input, with no screen dumps. Running out of keys ends the process as the
// end of standard input does.
void PlatformStartScripted(std::string_view keys);
// Appends keystrokes to the scripted keyboard.
void PlatformQueueKeys(std::string_view keys);
// Number of scripted keystrokes not yet read.
std::size_t PlatformPendingKeys();
// Reading the screen model back. ScreenText: the whole window as UTF-8
// text, trailing blanks of each row removed.
std::string ScreenText();
uint8_t ScreenCharAt(int column, int row);
uint8_t ScreenAttributeAt(int column, int row);
std::string ScreenRowText(int row); // the 80 character bytes of a row
// Fixes the clock; a reading with Year 0 returns to the system clock.
void SetFixedClock(const ClockReading& reading);
// Makes allocations fail once this many more bytes have been given
// (negative: no limit), and reports this free-memory figure (negative: the
// system's figure).
void SetAllocationLimit(int64_t bytes);
void SetFreeMemoryOverride(int64_t bytes);
// Answers this kind instead of asking the processor (negative: ask).
void SetFloatingPointOverride(int kind);
// Makes the pass and the data-file reader use this vector unit (a
// VectorUnit; never more than the processor has), or, negative, the
// processor's own again.
void SetVectorUnitOverride(int unit);
// Called with the exit code first thing when the program stops (EndProgram,
// end of scripted input). A hook that does not return (a fuzz driver's
// jump back to its loop) keeps the process alive; nullptr removes it.
void SetStopHook(void (*hook)(int exitCode));
// Tones sounded since the process started, on either backend.
long ToneCount();
// Called after each time the terminal backend has brought the terminal up
// to date with the model, and with each key code the program reads (after
// it is read); nullptr removes them.
void SetScreenPushHook(void (*hook)());
void SetKeyTakenHook(void (*hook)(int code));
// Ends the key record of PlatformRecordKeys, closing its file.
void StopKeyRecord();
// The workers FreeCores takes for the program's own: all but those asleep.
int AwakeWorkers();
#endif

// Note for tests: under PlatformStartScripted, EndProgram and the end of the
// scripted keys write the final screen to standard error as ScreenText has
// it, so a death test can match the program's last messages.
