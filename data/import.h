// The import of a CSV or TSV file with a header row into a data set's files:
// the data file, the dictionary and a codebook. Plain functions over bytes;
// the command line reads and writes the files.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ------------------------------------------------------------ CSV reading

// The separator of a header line: the most frequent of comma, semicolon and
// tab outside quotes (comma on a tie, and when there is none).
char FindSeparator(std::string_view headerLine);

// The rows of CSV text, one at a time. Quoted fields may hold separators,
// line ends and doubled quotes; a field outside quotes loses its blanks at
// both ends. Line ends are LF, CRLF or CR; a line of blanks only is
// skipped. A UTF-8 byte-order mark is passed over.
struct CsvInput {
    std::string_view Bytes;
    std::size_t At = 0;
    long Line = 1; // of the next byte
    char Separator = ',';
};
enum CsvResult { CsvRow, CsvEnd, CsvBroken };
// The next row's fields and the line it starts on; CsvBroken with the
// message when the text cannot be a CSV row (an unclosed quote, text after
// a closing quote, a NUL byte).
CsvResult ReadCsvRow(CsvInput& input, std::vector<std::string>& fields, long& line, std::string& message);
// The same row with its fields as views of the bytes; a quoted field that
// reading changes (a doubled quote, a line end inside) is kept in
// `changed`, whose strings stay in place until the next call.
CsvResult ReadCsvFields(CsvInput& input, std::vector<std::string_view>& fields, std::deque<std::string>& changed,
                        long& line, std::string& message);
// Passes over lines of blanks only; false at the end of the bytes.
bool PassBlankLines(CsvInput& input);
// The input positioned at the start, the byte-order mark passed over and
// the separator found from the first line that is not blank.
CsvInput StartCsv(std::string_view bytes);

// --------------------------------------------------------------- columns

// The variable names of the header fields: upper case, only ASCII letters,
// digits and the underscore, at most 8 characters, "V" and the column
// number when nothing is left; a name that is taken has its last
// characters replaced by 2, 3, ... (ORIGNAME, ORIGNAM2, ...).
std::vector<std::string> ImportNames(const std::vector<std::string>& headers);
// One name made by the same rules, without the numbering; may be empty.
std::string NameOf(std::string_view text);

// A cell's text as a number: sign, digits with an optional point, an
// optional exponent; with a decimal comma, a comma in place of the point.
enum CellKind { NumberCell, TextCell, MissingCell, TooLargeCell };
CellKind ClassifyCell(std::string_view text, bool decimalComma, float& value);

// What single precision did to a numeric column's numbers: distinct numbers
// stored as one value, and non-zero numbers stored as 0 or subnormal.
struct PrecisionLoss {
    long Merged = 0;                       // distinct numbers stored as the value of another
    std::string MergedFirst, MergedSecond; // the first such pair, as written
    long MergedFirstLine = 0, MergedSecondLine = 0;
    float MergedValue = 0.0f;
    long Vanished = 0; // cells
    std::string VanishedText;
    long VanishedLine = 0;
    float VanishedValue = 0.0f;
};

struct ImportColumn {
    std::string Header;                  // the header field as it stands
    std::string Name;                    // the variable name
    bool Categorical = false;            // text cells coded 1, 2, 3, ...
    std::vector<std::string> Categories; // [code - 1], sorted by their bytes
    long MissingCells = 0;               // in the records written
    float MissingCode = 0.0f;            // written for them; 0 when none
    float Largest = 0.0f;                // of the values written, codes aside
    bool LooksCoded = false;             // no missing cells, but "Define all missing values" takes its largest
    bool Dates = false;                  // ISO dates written as days since 1970-01-01
    bool DateTimes = false;              // date-times with a time of day, left as text
    PrecisionLoss Loss;
};

// A value of the status column, the records that have it, and whether it
// marks an event.
struct StatusValue {
    std::string Text;
    long Count = 0;
    bool Event = false;
};

// The data file's text in pieces of records, in their order, each held by
// its block; until they are made, what their making reads.
struct ImportTextState;
struct DataPieces {
    std::vector<std::unique_ptr<char[]>> Blocks;
    std::vector<std::string_view> Texts;
    std::shared_ptr<ImportTextState> State;
};

// What the command line asks of the import.
struct ImportOptions {
    std::string Time = "TIME", Status; // with --time-between, the new column's name
    std::string Event;                 // --event; empty when not given
    std::vector<std::string> Columns;  // --columns, in their order
    std::vector<std::string> Drop;     // --drop
    std::string TimeStart, TimeEnd;    // --time-between START,END
    bool AllowRounding = false;
    int Threads = 1; // prepared workers the reading may use, the caller counted
    // Where given, the import leaves the table's Values empty and the data
    // file's text to be made here, straight from the cells (MakeDataPiece).
    DataPieces* DataText = nullptr;
};

struct ImportedTable {
    char Separator = ',';
    std::vector<ImportColumn> Columns;
    int TimeColumn = 0; // 0-based
    int StatusColumn = 0;
    long RecordCount = 0;
    std::vector<float> Values;      // record after record, codes in place of missing cells
    std::vector<long> LeftOutLines; // rows with a missing time or status
    // The status is written 1 for an event and 0 otherwise; its values in
    // order (numbers by value, texts by their bytes).
    std::string EventText; // --event as given; empty when the status was 0 and 1
    std::vector<StatusValue> StatusValues;
    long Events = 0;
    // --time-between: the time is the days from one column to the other.
    std::string TimeStartName, TimeEndName;
    // The first column, when it holds the rows' names (an empty header and
    // 0, 1, 2 ... or 1, 2, 3 ... or distinct texts) and is kept: its name.
    std::string RowNameColumn;
};

// Reads the CSV bytes into the table. Key and column names match a header
// as it stands first, then a variable name. ImportRefused with the message
// (naming the line and column where it can) when the bytes cannot be
// imported; ImportMisused when the options themselves are wrong.
enum ImportVerdict { ImportDone, ImportRefused, ImportMisused };
ImportVerdict ImportTable(std::string_view bytes, const ImportOptions& options, ImportedTable& table,
                          std::string& message);
// The same, the `size` bytes of the text given up to it: they are
// released once no message can quote them.
ImportVerdict ImportTable(std::unique_ptr<char[]>&& text, std::size_t size, const ImportOptions& options,
                          ImportedTable& table, std::string& message);

// A cell's text as a message quotes it: at most 40 characters, "..." after.
std::string QuotedCell(std::string_view text);
// ISO 8601 dates: YYYY-MM-DD, or YYYY-MM-DD hh:mm:ss as pandas writes them.
enum DateForm { NoDate, PlainDate, DateTimeOfDay };
DateForm FormOfDate(std::string_view text);
// A date of either form, at midnight, as days since 1970-01-01; false for
// any other text and for an impossible date.
bool DaysOfDate(std::string_view text, long& days);

// --------------------------------------------------------------- outputs

// The shortest decimal text that reads back as the same single-precision
// value.
std::string ValueText(float value);
// The data file: a record a line, the values separated by blanks.
std::string ImportedDataText(const ImportedTable& table);
// The same bytes, written on up to `threads` prepared workers.
void ImportedDataBytes(const ImportedTable& table, int threads, std::unique_ptr<char[]>& bytes, std::size_t& size);
// The same bytes in pieces.
void ImportedDataPieces(const ImportedTable& table, int threads, DataPieces& pieces);
// Makes piece `index` of the text an import left to be made in `pieces`
// (a DataPieces), from any thread; each piece once.
void MakeDataPiece(int index, void* pieces);
// Makes them all on up to `threads` prepared workers.
void MakeDataText(DataPieces& pieces, int threads);
// The dictionary file's bytes: the names, the key variables and the title.
bool ImportedDictionary(const ImportedTable& table, const std::string& title, std::vector<uint8_t>& bytes);
// The title of the dictionary: "Imported from " and the file's name, cut to 80.
std::string ImportTitle(const std::string& fileName);
// What the user is told on standard output, and the codebook, which holds
// the same and the tables of the categories.
std::string ImportSummary(const ImportedTable& table, const std::string& source, const std::string& base);
std::string ImportCodebook(const ImportedTable& table, const std::string& source, const std::string& base);
