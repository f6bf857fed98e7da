// The files of an import: the data file, the dictionary and the codebook,
// and what the user is told.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "data/import.h"
#include "data/import_pieces.h"
#include "platform/platform.h"

namespace {

// Counted in bytes. ImportTitle and ImportedDictionary both cut to it, so a title that reaches the
// dictionary by another way is bounded too.
constexpr std::size_t TitleLength = 80;
// Lines break between words only, so a word longer than this stands whole on a line that runs
// over.
constexpr std::size_t LineWidth = 78;

const char* SeparatorName(char separator)
{
    switch (separator) {
    case ';': return "semicolons, decimal commas";
    case '\t': return "tabs";
    default: return "commas";
    }
}

// Words after a lead, wrapped in lines of LineWidth, the lines after the
// first indented.
std::string Wrapped(const std::string& lead, const std::vector<std::string>& words, const std::string& indent)
{
    // text gathers the whole result, while line repeats just the line being filled, to measure it.
    std::string text = lead, line = lead;
    // The comma or the full stop belongs to its word before the width is tested, so punctuation
    // can't run over the edge. With no words, the lead alone comes back, without a full stop.
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string word = words[w] + (w + 1 < words.size() ? "," : ".");
        // The 1 is the blank before the word. A line of 70 takes "1204," (70 + 1 + 5 = 76), but
        // the next word of that length would make 82 and goes below. The second test keeps a line
        // that holds no more than the indent from being broken, which would leave an empty line.
        if (line.size() + 1 + word.size() > LineWidth && line.size() > indent.size()) {
            text += "\n" + indent;
            line = indent;
        } else if (!line.empty()) {
            text += " ";
            line += " ";
        }
        text += word;
        line += word;
    }
    return text + "\n";
}

// A text already as wide as the column is kept whole and pushes the rest of its row to the right.
// An empty text gives a run of width blanks, which the callers use to align numbers right.
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// A paragraph in lines of LineWidth, broken at blanks.
std::string Paragraph(const std::string& text)
{
    std::string lines, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > LineWidth) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the blank. After the last word this passes the end of the text and stops the
        // loop, with that word still in line and not yet in lines.
        at = end + 1;
    }
    return lines + line + "\n";
}

// Only 1 takes the singular, so a count of 0 reads as "0 categories".
std::string Counted(long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The role starts with a comma because ImportBody appends it straight to what ValuesOf returns;
// other columns add nothing.
const char* KeyRole(const ImportedTable& table, int c)
{
    if (c == table.TimeColumn)
        return ", survival time";
    if (c == table.StatusColumn)
        return ", censoring indicator";
    return "";
}

std::string ValuesOf(const ImportedTable& table, int c)
{
    const ImportColumn& column = table.Columns[c];
    // Asked before the column's own kind: whatever the status cells held, the data file has 0 and
    // 1 there.
    if (c == table.StatusColumn)
        return "0 and 1 (event)";
    if (column.Categorical)
        return "text: " + Counted(static_cast<long>(column.Categories.size()), "category", "categories");
    return column.Dates ? "dates as days" : "numbers";
}

// The most categories a design variable of the column's texts can have:
// with missing cells, their code takes one.
bool FitsDesignVariable(const ImportColumn& column)
{
    return column.Categories.size() + (column.MissingCells > 0 ? 1 : 0) <= static_cast<std::size_t>(MaxCategories);
}

// The values of the status column and what they are written as.
std::string StatusTable(const ImportedTable& table)
{
    const ImportColumn& status = table.Columns[table.StatusColumn];
    std::string text = "\n" + Paragraph("Status " + status.Name + ": " +
                                        (table.EventText.empty() ? std::string("1 is an event, 0 a censored record")
                                                                 : "the event " + QuotedCell(table.EventText) +
                                                                       " is written as 1, every other value as 0") +
                                        ".") +
                       "In riskfit, answer 1 at \"Value for Response?\".\n";
    text += "  value                           records  written\n";
    for (const StatusValue& value : table.StatusValues) {
        const std::string count = std::to_string(value.Count);
        // The count is aligned right in 9 places: 42 gets 7 blanks before it. The sizes are
        // unsigned, so without the min a longer count would wrap round to a huge width.
        text += "  " + Padded(QuotedCell(value.Text), 30) + Padded("", 9 - std::min<std::size_t>(9, count.size())) +
                count + "  " + (value.Event ? "1 event" : "0 censored") + "\n";
    }
    if (table.Events == 0)
        text += "Warning: no record has an event; every record is censored.\n";
    return text;
}

std::string PrecisionNotes(const ImportedTable& table)
{
    // Both kinds of loss are collected in one pass over the columns, but each is printed under its
    // own heading, and a heading appears only if some column has that loss.
    std::string merged, vanished;
    for (const ImportColumn& column : table.Columns) {
        const PrecisionLoss& loss = column.Loss;
        // Counts the numbers beyond the first that share a stored value, not the cells. 16777216
        // and 16777217 are both stored as 16777216, which makes one merged number; a third number
        // with that value would make two.
        if (loss.Merged > 0)
            merged += "  " + column.Name + ": " + Counted(loss.Merged, "number", "numbers") + ", the first " +
                      loss.MergedFirst + " (line " + std::to_string(loss.MergedFirstLine) + ") and " +
                      loss.MergedSecond + " (line " + std::to_string(loss.MergedSecondLine) + "), both " +
                      ValueText(loss.MergedValue) + "\n";
        // Unlike the merges, this counts cells, so the same tiny number written in three rows
        // counts three times.
        if (loss.Vanished > 0)
            vanished += "  " + column.Name + ": " + Counted(loss.Vanished, "cell", "cells") + ", the first " +
                        loss.VanishedText + " (line " + std::to_string(loss.VanishedLine) + ") as " +
                        ValueText(loss.VanishedValue) + "\n";
    }
    std::string text;
    if (!merged.empty())
        text += "\nDistinct numbers that single precision stores as the value of another:\n" + merged;
    if (!vanished.empty())
        text += "\nNumbers other than 0 that single precision stores as 0 or subnormal:\n" + vanished;
    return text;
}

// The column table and the notes on left-out rows, missing codes, dates,
// precision and the status, the part the summary and the codebook share.
std::string ImportBody(const ImportedTable& table)
{
    std::string text = "column  header                    variable  values\n";
    std::vector<std::string> coded, looksCoded, dates, dateTimes, tooMany;
    // One pass writes the table and sorts the columns into the lists for the notes. The notes
    // follow once the table is complete, each left out if its list is empty.
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
        const ImportColumn& column = table.Columns[c];
        std::string values = ValuesOf(table, static_cast<int>(c)) + KeyRole(table, static_cast<int>(c));
        if (column.MissingCells > 0) {
            values += ", " + std::to_string(column.MissingCells) + " missing = " + ValueText(column.MissingCode);
            coded.push_back(column.Name + " " + ValueText(column.MissingCode));
        }
        if (column.LooksCoded)
            looksCoded.push_back(column.Name + " (largest value " + ValueText(column.Largest) + ")");
        if (column.Dates)
            dates.push_back(column.Name);
        if (column.DateTimes)
            dateTimes.push_back(column.Name);
        if (column.Categorical && !FitsDesignVariable(column))
            tooMany.push_back(column.Name + " (" + Counted(static_cast<long>(column.Categories.size()), "text", "texts") +
                              (column.MissingCells > 0 ? " and missing cells)" : ")"));
        // Columns count from 1 here, the same numbers that ImportedDictionary gives the variables.
        // The min keeps the unsigned subtraction from wrapping for a number of more than 6 digits.
        std::string number = std::to_string(c + 1);
        text += std::string(6 - std::min<std::size_t>(6, number.size()), ' ') + number + "  " +
                Padded(column.Header, 24) + "  " + Padded(column.Name, 8) + "  " + values + "\n";
    }
    if (!table.TimeStartName.empty())
        text += "\n" + Paragraph("The survival time " + table.Columns[table.TimeColumn].Name + " is the days from " +
                                 table.TimeStartName + " to " + table.TimeEndName + ".");
    if (!table.LeftOutLines.empty()) {
        std::vector<std::string> lines;
        for (const long line : table.LeftOutLines)
            lines.push_back(std::to_string(line));
        const std::size_t count = table.LeftOutLines.size();
        text += "\n" + Wrapped(std::to_string(count) + (count == 1 ? " row" : " rows") +
                                   " left out for a missing time or status, on line" + (count == 1 ? "" : "s"),
                               lines, "  ");
    }
    if (!coded.empty()) {
        text += "\n" + Wrapped("Missing cells are written as codes:", coded, "  ");
        text += "Declare the codes in riskfit all at once with \"5 - Change program parameters\",\n"
                "\"7. Define all missing values\", or one variable at a time with\n"
                "\"7 - Define missing values\" (answer Y to the largest value it proposes).\n";
    }
    if (!looksCoded.empty()) {
        text += "\n" + Wrapped("No missing cells, but a largest value that \"Define all missing values\" "
                               "would take as a code:",
                               looksCoded, "  ");
        text += "Declare codes variable by variable with \"7 - Define missing values\" instead.\n";
    }
    if (!dates.empty())
        text += "\n" + Wrapped("Dates written as days since 1970-01-01 (before it negative):", dates, "  ");
    if (!dateTimes.empty())
        text += "\n" + Wrapped("Date-times with a time of day other than 00:00:00, not converted (left as text):",
                               dateTimes, "  ");
    // Appended without a test, as it returns an empty text when no column has a loss.
    text += PrecisionNotes(table);
    if (!table.RowNameColumn.empty())
        text += "\n" + Paragraph("Column 1 (" + table.RowNameColumn +
                                 ") has an empty header and a name for each row, as R's write.csv and pandas "
                                 "write the rows' names: it holds no data; leave it out with --drop " +
                                 table.RowNameColumn + ".");
    if (!tooMany.empty())
        text += "\n" + Wrapped("More texts than a design variable takes (" + std::to_string(MaxCategories) +
                                   " categories, one of them for the missing code where cells are missing):",
                               tooMany, "  ") +
                "Merge texts, or fit such a column otherwise.\n";
    return text + StatusTable(table);
}

// The answers at main-menu item 6 (and 7) that make a text column a design
// variable of one category per text: the codes 1 .. k cut at 1, 2, ...;
// the missing code, above them all, takes one more category until item 7
// declares it.
std::string DesignAnswers(const ImportColumn& column)
{
    const std::size_t texts = column.Categories.size();
    // A single text leaves nothing to compare once the missing code's category is out of the fit,
    // so no answers are offered.
    if (texts < 2)
        return "";
    if (!FitsDesignVariable(column))
        return Paragraph("  " + column.Name + " has more texts than a design variable takes: merge texts, or "
                                              "fit it otherwise.");
    const bool missing = column.MissingCells > 0;
    std::string cuts;
    // k categories need k - 1 cut points. Three texts give the cuts 1, 2; with missing cells there
    // are four categories and the cuts 1, 2, 3.
    for (std::size_t k = 1; k < texts + (missing ? 1 : 0); ++k)
        cuts += (k == 1 ? "" : ", ") + std::to_string(k);
    // The length of cuts tells singular from plural: a lone cut is "1", a single character, and
    // any longer list has more.
    std::string text = Paragraph("  One category per text, as R's factor with the levels in this order: "
                                 "at \"6 - Define dummy variables\" answer " +
                                 column.Name + ", " + std::to_string(texts + (missing ? 1 : 0)) +
                                 " categories, the cut point" + (cuts.size() > 1 ? "s " : " ") + cuts + " and coding 1 (baseline)" +
                                 (missing ? ", then at \"7 - Define missing values\" " + column.Name +
                                                " and Y for " + ValueText(column.MissingCode) +
                                                " (the missing code's category leaves the fit)."
                                          : "."));
    return text;
}

} // namespace

// The shortest text that reads back as the same single, so 0.1f gives "0.1" and not the digits of
// its exact binary value.
std::string ValueText(float value)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the end it returns. The
    // shortest form of a float fits well within 32 characters.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// Splits the records into consecutive runs and has the workers write each run as text into a block
// of its own. Put together in index order, the pieces are the data file, whichever is finished
// first. The table must have at least one column, since the number of records comes from a
// division by the column count.
void ImportedDataPieces(const ImportedTable& table, int threads, DataPieces& pieces)
{
    // What the jobs share, handed over as a plain pointer because the job captures nothing. It
    // lives in this stack frame, so the jobs must be done before the function returns.
    struct Writing {
        const ImportedTable* Table;
        // One piece for a single thread, otherwise four a thread up to MostPieces: 3 threads make
        // 12 if that limit allows.
        int Pieces;
        DataPieces* Out;
        std::vector<std::unique_ptr<ShortestTexts>> Texts; // [thread]
    } writing{&table, threads <= 1 ? 1 : std::min(MostPieces, threads * 4), &pieces, {}};
    // Frees the blocks of an earlier use before new ones are taken. Views left in Texts dangle
    // from here until the assign below replaces them.
    pieces.Blocks.clear();
    // Sized before the jobs start: each job then writes only the elements of its own index, and no
    // vector grows while others use it.
    pieces.Blocks.resize(writing.Pieces);
    pieces.Texts.assign(writing.Pieces, std::string_view());
    writing.Texts.resize(std::max(threads, 1));
    const auto write = [](int index, void* context) {
        Writing& w = *static_cast<Writing*>(context);
        // One writer a worker, made at its first piece and used again for its later ones.
        // WorkerIndex must stay below the size given to Texts above.
        std::unique_ptr<ShortestTexts>& texts = w.Texts[WorkerIndex()];
        if (!texts)
            texts = std::make_unique<ShortestTexts>();
        const std::size_t n = w.Table->Columns.size();
        const std::size_t records = w.Table->Values.size() / n;
        const float* values = w.Table->Values.data();
        // The division comes before the multiplication by n, so cuts fall between records. 10
        // records in 4 pieces are cut at 0, 2, 5, 7 and 10; with 3 columns that is at values 0, 6,
        // 15, 21 and 30. One piece's end is the next one's first, and with few records some pieces
        // are empty.
        const std::size_t first = records * index / w.Pieces * n, end = records * (index + 1) / w.Pieces * n;
        // Not filled ahead: only the pages written are taken. A text is
        // copied 16 bytes at a time.
        std::unique_ptr<char[]>& block = w.Out->Blocks[index];
        // Room for the longest text and its separator for each value, and one more text's length
        // at the end for a copy that runs past the last text.
        block.reset(new char[(end - first) * (ShortestTexts::Longest + 1) + ShortestTexts::Longest]);
        char* out = block.get();
        for (std::size_t k = first; k < end; ++k) {
            // Write returns the end of its text, and the separator goes there. k counts through
            // the whole table, so the remainder finds a record's last column in any piece.
            out = texts->Write(values[k], out);
            *out++ = k % n + 1 == n ? '\n' : ' ';
        }
        // The view points into the block, so it holds only as long as pieces.Blocks keeps that
        // block.
        w.Out->Texts[index] = std::string_view(block.get(), static_cast<std::size_t>(out - block.get()));
    };
    RunOnWorkers(writing.Pieces, threads, write, &writing);
}

// Joins the pieces into one block that the caller owns. Until it returns, the pieces and the
// joined copy are both in memory.
void ImportedDataBytes(const ImportedTable& table, int threads, std::unique_ptr<char[]>& bytes, std::size_t& size)
{
    DataPieces pieces;
    ImportedDataPieces(table, threads, pieces);
    size = 0;
    for (const std::string_view text : pieces.Texts)
        size += text.size();
    // The one byte more is never set and is no terminator: the text ends at size.
    bytes.reset(new char[size + 1]);
    char* out = bytes.get();
    for (const std::string_view text : pieces.Texts)
        out = std::copy(text.begin(), text.end(), out);
}

// The same bytes as a string, written on one thread and copied once more.
std::string ImportedDataText(const ImportedTable& table)
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    ImportedDataBytes(table, 1, bytes, size);
    return std::string(bytes.get(), size);
}

std::string ImportTitle(const std::string& fileName)
{
    // Only the name after the last slash is used: "data/trial.csv" gives "Imported from
    // trial.csv". The lead takes 14 of the 80 bytes, which leaves 66 for the name.
    const std::size_t slash = fileName.rfind('/');
    const std::string title = "Imported from " + (slash == std::string::npos ? fileName : fileName.substr(slash + 1));
    return title.substr(0, TitleLength);
}

// Fills the contents from the table and has BuildDictionary turn them into bytes; its result is
// returned as it is, so a caller must check it.
bool ImportedDictionary(const ImportedTable& table, const std::string& title, std::vector<uint8_t>& bytes)
{
    const auto contents = std::make_unique<DictionaryContents>();
    contents->VariableCount = static_cast<int>(table.Columns.size());
    // The dictionary numbers its variables from 1, so column 0 goes to element 1. The time and
    // status columns below are shifted by the same 1, and the three must stay in step.
    for (std::size_t c = 0; c < table.Columns.size(); ++c)
        contents->VariableNames[c + 1] = table.Columns[c].Name;
    contents->TimeVariable = table.TimeColumn + 1;
    contents->CensorVariable = table.StatusColumn + 1;
    contents->Title = title.substr(0, TitleLength);
    int badVariable = 0;
    return BuildDictionary(*contents, bytes, badVariable); // no cut points to fail on
}

std::string ImportSummary(const ImportedTable& table, const std::string& source, const std::string& base)
{
    const std::size_t slash = base.rfind('/');
    // "out/trial" gives the folder "out" and the name "trial". For "/trial" the slash itself is
    // kept, as cutting before it would leave an empty folder, which reads as "in this folder"
    // below.
    const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash == 0 ? 1 : slash);
    const std::string name = base.substr(slash == std::string::npos ? 0 : slash + 1);
    // Built apart from the rest so that Paragraph can wrap it as a whole. The record limit is
    // named only when large data sets are on.
    const std::string start = "Start riskfit" +
                              (LargeDataSets() ? " --max-records " + std::to_string(MaxRecordsOption) : "") +
                              (folder.empty() ? " in this folder" : " in " + folder) + " and answer " + name +
                              ".DAT and " + name + ".DIC to the first two questions, " +
                              table.Columns[table.TimeColumn].Name + " and " + table.Columns[table.StatusColumn].Name +
                              " to the key-variable questions and 1 to \"Value for Response?\".";
    return "Imported " + source + " (" + SeparatorName(table.Separator) + "): " +
           std::to_string(table.RecordCount) + (table.RecordCount == 1 ? " record, " : " records, ") +
           std::to_string(table.Columns.size()) + " variables.\n" + "Wrote " + base + ".DAT, " + base +
           ".DIC and the codebook " + base + ".TXT.\n\n" + ImportBody(table) + "\n" + Paragraph(start);
}

// The codebook shares ImportBody with the summary, then adds for each text column which code
// stands for which text.
std::string ImportCodebook(const ImportedTable& table, const std::string& source, const std::string& base)
{
    std::string text = "Codebook of " + base + ".DAT and " + base + ".DIC, imported from " + source + "\n\n";
    text += "Separator: " + std::string(SeparatorName(table.Separator)) + "\n";
    text += "Records: " + std::to_string(table.RecordCount) + ", one a line, the values in the order of the "
            "columns\n\n";
    text += ImportBody(table);
    for (const ImportColumn& column : table.Columns) {
        if (!column.Categorical)
            continue;
        text += "\nCategories of " + column.Name + " (" + column.Header + "):\n";
        // The text at index k has the code k + 1, aligned right in 8 places, so the order of
        // Categories is the meaning of the codes in the data file.
        for (std::size_t k = 0; k < column.Categories.size(); ++k)
            text += std::string(8 - std::to_string(k + 1).size(), ' ') + std::to_string(k + 1) + "  \"" +
                    column.Categories[k] + "\"\n";
        if (column.MissingCells > 0)
            text += Padded("", 8 - ValueText(column.MissingCode).size()) + ValueText(column.MissingCode) +
                    "  missing\n";
        // Adds nothing for a column of fewer than two texts.
        text += DesignAnswers(column);
    }
    return text;
}
