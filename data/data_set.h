// The data set in memory: variables, the RecordStore, the key variables,
// event flags, event-time groups, missing values and the dictionary file.
// Variables, records and groups are numbered from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int MaxVariables = 200;
constexpr int MaxRecords = 16000; // the cap without --max-records
constexpr int MaxStratumSize = 70;

// --max-records N: the cap of RecordCapacity in place of MaxRecords, 0 when
// not given. Registry-sized data: the last event-time group may then hold
// any number of records, and the order by time is a radix sort that puts
// tied times in one defined order (censored before events, then file order).
extern int32_t MaxRecordsOption;
inline bool LargeDataSets() { return MaxRecordsOption > 0; }
inline int32_t RecordCap() { return MaxRecordsOption > 0 ? MaxRecordsOption : MaxRecords; }

// ---------------------------------------------------------------- DataSet
extern int16_t VariableCount;
extern std::string VariableNames[MaxVariables + 1]; // [1..VariableCount], at most 8 characters
extern int32_t RecordCount;                         // records in analysis
extern int32_t RecordCapacity;
extern std::string DataFileName;                    // at most 45 characters

// RecordStore[r] (r = 1..RecordCapacity) refers to record r's values;
// variable v is at RecordStore[r][v - 1]. Reordering moves the references.
// The values lie in one block, filled in file order and never moved, so
// that where a record's values lie is its place in the file: under
// --max-records the order within tied times follows it.
extern float** RecordStore;
inline float& RecordValue(int record, int variable) { return RecordStore[record][variable - 1]; }

// ----------------------------------------------------------- KeyVariables
extern int16_t TimeVariable;
extern int16_t CensorVariable;
extern float ResponseValue;
extern std::string Title; // at most 80 stored, 60 typed

// EventFlags[r] (r = 1..RecordCapacity): 1 observed event, 0 censored.
extern uint8_t* EventFlags;

// ------------------------------------------------------------ EventGroups
struct EventGroupTable {
    int32_t* Events;  // [g], g = 1..GroupCount
    int32_t* Records; // [g]
};
extern EventGroupTable EventGroups;
extern int32_t GroupCount;

// ---------------------------------------------------------- MissingValue
extern float MissingValue[MaxVariables + 1]; // 0.0 = none; only values > 0 take effect

// ------------------------------------------------------- DesignDefinition
// One per variable [1..200]: its categories, cut points and coding scheme,
// set by the design-variable dialogue and kept in the dictionary file.
constexpr int MaxCategories = 9;
constexpr int CutpointSlots = 10;
enum ContrastKind : uint8_t { Baseline = 1, Preceding = 2 };
extern uint8_t CategoryCount[MaxVariables + 1];
extern float Cutpoints[MaxVariables + 1][CutpointSlots + 1]; // slots [1..10]
extern uint8_t ContrastKind[MaxVariables + 1];

// --------------------------------------------------------------- Threads
// The reading and the ordering of large data run on the threads that
// `choose` makes ready: the fit's choice, from a higher floor, set at start.
// Without a choice they run on one.
void SetDataThreadChoice(int (*choose)());
extern int (*DataThreadChoice)();

// ------------------------------------------------------ Generation counts
// Each rises whenever the state it names changes, so that what is computed
// from that state (the design rows a likelihood pass keeps) can tell whether
// it still holds; they are compared for equality only.
// The records in analysis: a new data set or record store, a selection,
// every reordering that moves a record (one that leaves all in place does not).
extern uint32_t RecordsGeneration;
// TimeVariable, CensorVariable and ResponseValue.
extern uint32_t KeyVariablesGeneration;
// MissingValue[v].
extern uint32_t MissingValueGeneration[MaxVariables + 1];
// DesignDefinition of variable v.
extern uint32_t DesignGeneration[MaxVariables + 1];

// ------------------------------------------------------------- Dictionary
extern std::string DictionaryFileName; // at most 45 characters

// The record store, sized by the memory there is; a failure is the memory stop.
void AllocateRecordStore();
void FreeRecordStore();
// The loading sequence of a data set: description, store, file, key
// variables, destination, order and groups. true: the stratum check failed
// and its message (WriteStratumStop) was written.
bool DataSetSetUp();
void WriteStratumStop();
// A new page of the report with its header; the first page to the printer
// or a file comes after the title page, ReportTitleBlock.
void NewReportPage();
void ReportTitleBlock();

// Data description and the data file.
void DataDescriptionDialogue();
// The names of the variables, one a line (a carriage return before the line
// feed is no part of it), upper-cased as the line editor stores them: 4 to
// 200 names of at most 8 printable characters, no two the same. Accepted,
// they set VariableCount and VariableNames[1..count]; refused, nothing
// changes and the message holds the lines that say why.
struct VariableListStatus {
    bool Accepted = false;
    std::string Message;
};
VariableListStatus ReadVariableList(std::string_view text);
// How a reading of the data ended. A refusal holds the lines to show at the
// row where the reading began, and where it stopped: the records stored
// before it and, for a bad value, the value's place in its record (from 1).
enum DataReadOutcome { DataComplete, DataBadValue, DataStoreFull, DataUnreadable };
struct DataReadStatus {
    DataReadOutcome Outcome = DataComplete;
    std::string Message;       // empty when DataComplete
    int32_t RecordsStored = 0; // RecordCount as the reading ended
    int Variable = 0;          // DataBadValue only
};
// The records of the file named by DataFileName, or of a data file's bytes
// already in memory, into the RecordStore. On the screen they write only the
// record counter and, for a complete reading, the count of records read.
DataReadStatus ReadRecordsFromFile();
DataReadStatus ReadRecordsFromBytes(std::string_view bytes);
// The same readings as a step of the loading: a refusal is shown and ends
// the program.
void ReadDataFile();
void ReadDataBytes(std::string_view bytes);
// Data of a megabyte or more are read on the threads of DataThreadChoice.
#if defined(RISKFIT_TEST_HOOKS)
// The data read on this many threads whatever their size, in pieces of
// this many bytes (0 and 0: as the choice has it, in pieces of 256 KB).
void SetDataReadThreads(int threads, std::size_t pieceBytes);
#endif

// Asks at `prompt`, on a line begun by startLine, for a variable of the data
// list until one is typed ("    Variable not found." after another name);
// 0 when the field is left empty.
int AskVariableOrNone(const char* prompt, void (*startLine)());

// Key variables and event flags.
void AskTimeVariable();
void AskCensorVariable();
void SetEventFlags();
void CheckNegativeTimes();

// Record ordering and event-time groups.
void SortByTime();
void SortTiesByEvent();
// true: the last group holds more than MaxStratumSize records (never for
// LargeDataSets).
bool BuildEventGroups();
// Whoever changes the records in analysis or the key variables calls this:
// SortByTime, SetEventFlags, SortTiesByEvent and BuildEventGroups, in that
// order; the result is BuildEventGroups'.
bool RegroupRecords();
// The ordering steps under --max-records run on 65536 records or more on
// the threads of DataThreadChoice.
#if defined(RISKFIT_TEST_HOOKS)
// The threads of the ordering steps under --max-records whatever the size
// (0: as DataThreadChoice has it).
void SetOrderThreads(int threads);
// The sort by comparison that takes over from the radix sort for values
// spread over more than 8 GB, for records of any size.
void SetOrderByComparison(bool byComparison);
#endif

// Case selection.
// true when the records in analysis were narrowed (the model no longer holds).
bool CaseSelection();
void PartitionRecords(uint8_t* marks); // marks[r], r = 1..RecordCount: 0 before 1

// Missing values.
void DefineMissingValue();
void DefineAllMissingValues();
// Whether DefineAllMissingValues takes a variable's largest value as its
// code: the value truncates to 9, 99, ... 9999999.
bool TakesAsMissingCode(float largest);
// A variable with a missing-value code in effect (0 names no variable).
inline bool HasMissingValue(int variable) { return variable != 0 && MissingValue[variable] > 0.0f; }

// Dictionary file.
void SaveDictionary();
bool LoadDictionary();
void ListDictionary();

// What a dictionary file holds, apart from the program's state: the
// description of the variables, the key variables, the title and per
// variable its design definition (nine cut points are saved).
constexpr int DictionaryCutpoints = 9;
struct DictionaryContents {
    int VariableCount = 0;
    std::string VariableNames[MaxVariables + 1]; // [1..VariableCount]
    int TimeVariable = 0;
    int CensorVariable = 0;
    std::string Title;
    uint8_t CategoryCount[MaxVariables + 1] = {};
    float Cutpoints[MaxVariables + 1][DictionaryCutpoints + 1] = {}; // slots [1..9]
    uint8_t ContrastKind[MaxVariables + 1] = {};
};
// The file's bytes of the contents; false, with the variable, when one of
// its cut points has no Real6 form.
bool BuildDictionary(const DictionaryContents& contents, std::vector<uint8_t>& bytes, int& badVariable);
// Reads the contents from a file's bytes, checking every field against its
// limits. Writes nothing but `contents`, which hold the file's values only
// when Damage is nullptr and IsDictionary is true.
struct DictionaryVerdict {
    bool IsDictionary; // the file begins with the dictionary signature
    const char* Damage; // else what is wrong ("variable count out of range"), nullptr when whole
};
DictionaryVerdict ParseDictionary(const uint8_t* bytes, std::size_t size, DictionaryContents& contents);

// Real6, the six-byte real of the dictionary file's cut points: byte 0 the
// exponent (bias 129, 0 for zero), bytes 1-5 the fraction, least
// significant first, with the sign in bit 7 of byte 5.
bool FloatToReal6(float value, uint8_t bytes[6]); // false: beyond the Real6 range, bytes untouched
float Real6ToFloat(const uint8_t bytes[6]);
constexpr int DictionaryFileSize(int variables) { return 104 + 67 * variables; }
