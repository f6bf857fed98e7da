// The import's reading of CSV text on arbitrary bytes.
//
// Input: the bytes of a CSV or TSV file; its first two header fields are
// taken as the time and status columns. The import either says why it
// refuses the bytes or gives a table within the program's limits: valid
// and distinct variable names, every record whole, each missing cell's
// code above the values of its column, a data file whose every value
// reads back as the same single-precision number, and a dictionary that
// reads back whole with the same names and key variables.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/import.h"
#include "fuzz/fuzz_support.h"

namespace {

void CheckNames(const ImportedTable& table)
{
    std::set<std::string> names;
    for (const ImportColumn& column : table.Columns) {
        FUZZ_CHECK(!column.Name.empty() && column.Name.size() <= 8);
        for (const char c : column.Name)
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        FUZZ_CHECK(names.insert(column.Name).second);
    }
}

void CheckValues(const ImportedTable& table)
{
    const std::size_t n = table.Columns.size();
    FUZZ_CHECK(table.RecordCount >= 1 && table.RecordCount <= MaxRecords);
    FUZZ_CHECK(table.Values.size() == n * static_cast<std::size_t>(table.RecordCount));
    for (std::size_t k = 0; k < table.Values.size(); ++k) {
        const ImportColumn& column = table.Columns[k % n];
        const float value = table.Values[k];
        FUZZ_CHECK(value == value);
        if (column.MissingCells > 0)
            FUZZ_CHECK(value <= column.MissingCode && column.Largest < column.MissingCode);
        if (&column == &table.Columns[table.StatusColumn])
            FUZZ_CHECK(value == 0.0f || value == 1.0f);
        if (column.Categorical && value != column.MissingCode)
            FUZZ_CHECK(value >= 1.0f && value <= static_cast<float>(column.Categories.size()));
    }
    // The data file, token after token, as the data reader reads it.
    const std::string text = ImportedDataText(table);
    std::size_t k = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find_first_of(" \n", at);
        FUZZ_CHECK(end != std::string::npos && k < table.Values.size());
        float back = 0.0f;
        FUZZ_CHECK(SingleFromText(std::string_view(text).substr(at, end - at), back));
        FUZZ_CHECK(std::memcmp(&back, &table.Values[k], sizeof back) == 0);
        FUZZ_CHECK((text[end] == '\n') == (k % n + 1 == n));
        ++k;
        at = end + 1;
    }
    FUZZ_CHECK(k == table.Values.size());
}

void CheckDictionary(const ImportedTable& table)
{
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(ImportedDictionary(table, ImportTitle("FUZZ.CSV"), bytes));
    static DictionaryContents contents;
    const DictionaryVerdict verdict = ParseDictionary(bytes.data(), bytes.size(), contents);
    FUZZ_CHECK(verdict.IsDictionary && verdict.Damage == nullptr);
    FUZZ_CHECK(contents.VariableCount == static_cast<int>(table.Columns.size()));
    for (int v = 1; v <= contents.VariableCount; ++v)
        FUZZ_CHECK(contents.VariableNames[v] == table.Columns[v - 1].Name);
    FUZZ_CHECK(contents.TimeVariable == table.TimeColumn + 1 && contents.CensorVariable == table.StatusColumn + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole(); // for the screen a failed check shows
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CsvInput input = StartCsv(bytes);
    std::vector<std::string> headers;
    long line = 0;
    std::string message;
    if (ReadCsvRow(input, headers, line, message) != CsvRow || headers.size() < 2)
        return 0;
    ImportOptions options;
    options.Time = headers[0];
    options.Status = headers[1];
    // A status of other values than 0 and 1 takes the first row's as the event.
    std::vector<std::string> first;
    if (ReadCsvRow(input, first, line, message) == CsvRow && first.size() >= 2)
        options.Event = first[1];
    ImportedTable table;
    if (ImportTable(bytes, options, table, message) != ImportDone) {
        FUZZ_CHECK(!message.empty());
        return 0;
    }
    FUZZ_CHECK(table.Events >= 1 || options.Event.empty());
    FUZZ_CHECK(table.Columns.size() >= 4 && table.Columns.size() <= MaxVariables);
    FUZZ_CHECK(table.TimeColumn != table.StatusColumn);
    CheckNames(table);
    CheckValues(table);
    CheckDictionary(table);
    // The data file's text written straight from the cells is the text of the values.
    DataPieces pieces;
    options.DataText = &pieces;
    ImportedTable direct;
    FUZZ_CHECK(ImportTable(bytes, options, direct, message) == ImportDone && direct.Values.empty());
    MakeDataText(pieces, 1);
    std::string text;
    for (const std::string_view piece : pieces.Texts)
        text += piece;
    FUZZ_CHECK(text == ImportedDataText(table));
    return 0;
}
