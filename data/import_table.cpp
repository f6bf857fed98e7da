// The table of an import: its columns planned, surveyed and made numbers or
// coded categories, single precision's merges found, the status marked. The
// CSV text itself is read in import_csv.cpp.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "data/import.h"
#include "data/import_columns.h"
#include "data/import_pieces.h"
#include "platform/platform.h"

namespace {

// The largest missing-value code "Define all missing values" recognises.
constexpr float LargestCode = 9999999.0f;

float CodeAbove(float value)
{
    for (float code = 9.0f; code <= LargestCode; code = code * 10.0f + 9.0f)
        if (code > value)
            return code;
    // Zero can stand for "no code" because the smallest code is 9; the caller tests for it.
    return 0.0f;
}

// The list starts with a space, so callers put it straight after "are" or "holds". With two of
// five values shown it reads like " 0 (12 records), 1 (1 record) and 3 more".
std::string WrittenList(const std::vector<std::pair<std::string, long>>& values, std::size_t shown)
{
    std::string text;
    for (std::size_t k = 0; k < values.size() && k < shown; ++k)
        text += (k == 0 ? " " : ", ") + QuotedCell(values[k].first) + " (" + std::to_string(values[k].second) +
                (values[k].second == 1 ? " record)" : " records)");
    if (values.size() > shown)
        text += " and " + std::to_string(values.size() - shown) + " more";
    return text;
}

// The status column's values counted, and then written as 1 for an event
// and 0 otherwise, a piece of records on each index.
struct StatusPiece {
    // Each job fills the StatusPiece of its own index, so the counting and marking need no lock;
    // MarkEvents sums them afterwards.
    std::vector<long> TextCounts; // by the text's index
    std::map<float, long> Numbers;
    long Events = 0;
};
struct StatusMarking {
    const ColumnSurvey* Survey;
    std::vector<ImportPiece>* Pieces;
    int Column;
    // True when the cells are compared as texts. A status of dates has this false and is compared
    // by its day counts.
    bool Texts;
    std::vector<StatusPiece> Counts; // [piece]
    std::vector<char> EventText;     // by the text's index
    float EventNumber = 1.0f;
};

// For a status that is not of texts: a cell with a text index is then a date, whose days stand in
// TextValue under the same index.
float StatusValue(const StatusMarking& marking, const StoredCell& cell)
{
    return cell.Text() >= 0 ? marking.Survey->TextValue[cell.Text()] : cell.Number();
}

// Counts one piece's status values before MarkStatusJob overwrites them. Texts are counted in a
// vector by index, numbers in a short list that spills into a map.
void CountStatusJob(int index, void* context)
{
    StatusMarking& marking = *static_cast<StatusMarking*>(context);
    StatusPiece& counts = marking.Counts[index];
    counts.TextCounts.assign(marking.Texts ? marking.Survey->TextsSeen.size() : 0, 0);
    // The first few numbers in a list: a status has few values.
    constexpr std::size_t FewValues = 16;
    std::vector<std::pair<float, long>> few;
    for (const StoredCell& cell : (*marking.Pieces)[index].Cells[marking.Column]) {
        if (marking.Texts) {
            // The index is used unchecked: with Texts set, each cell of the column must hold a
            // text. ImportBytes has by then refused a column that mixes numbers and texts.
            ++counts.TextCounts[cell.Text()];
            continue;
        }
        const float value = StatusValue(marking, cell);
        const auto found = std::find_if(few.begin(), few.end(),
                                        [value](const std::pair<float, long>& entry) { return entry.first == value; });
        // The first 16 distinct values stay in the list and are found by a linear scan; later new
        // ones go to the map. A value in the list never reaches the map, so no count is split
        // between them.
        if (found != few.end())
            ++found->second;
        else if (few.size() < FewValues)
            few.emplace_back(value, 1);
        else
            ++counts.Numbers[value];
    }
    // Folds the list into the map, so that MarkEvents has one place to read a piece's numbers
    // from.
    for (const auto& entry : few)
        counts.Numbers[entry.first] += entry.second;
}

// Replaces the piece's status cells in place by the numbers 1 and 0. The old values are gone
// afterwards, so the counting of all pieces has to be finished first; ValueAt later reads these
// cells as plain numbers.
void MarkStatusJob(int index, void* context)
{
    StatusMarking& marking = *static_cast<StatusMarking*>(context);
    long events = 0;
    for (StoredCell& cell : (*marking.Pieces)[index].Cells[marking.Column]) {
        const bool event = marking.Texts ? marking.EventText[cell.Text()] != 0
                                         : StatusValue(marking, cell) == marking.EventNumber;
        events += event;
        cell = CellOf(event ? 1.0f : 0.0f, NumberMark);
    }
    marking.Counts[index].Events = events;
}

// The status column written as 1 for an event and 0 otherwise.
bool MarkEvents(const ImportOptions& options, bool decimalComma, const ColumnSurvey& survey, const std::string& label,
                std::vector<ImportPiece>& pieces, int column, ImportedTable& table,
                std::string& message)
{
    // Dates are stored as texts with a day count beside them, so they go the way of numbers here.
    const bool texts = survey.Texts > 0 && !survey.Dates;
    StatusMarking marking{&survey, &pieces, column, texts, std::vector<StatusPiece>(pieces.size()), {}, 1.0f};
    const int jobs = static_cast<int>(pieces.size());
    // Two passes over the pieces: this one collects the values there are, so that the event value
    // can be checked, or asked for, before the second changes a cell.
    RunOnWorkers(jobs, options.Threads, CountStatusJob, &marking);
    // Summed in the order of the pieces: of 0 and -0, the one met first is named.
    std::map<float, long> numbers;
    std::vector<long> textCounts(texts ? survey.TextsSeen.size() : 0, 0);
    for (const StatusPiece& counts : marking.Counts) {
        for (const auto& entry : counts.Numbers)
            numbers.emplace(entry.first, 0).first->second += entry.second;
        for (std::size_t t = 0; t < counts.TextCounts.size(); ++t)
            textCounts[t] += counts.TextCounts[t];
    }
    // Keyed by the text, so messages and StatusValues list the texts in byte order and not in
    // order of appearance. Texts that no record's status has are dropped.
    std::map<std::string, long> words;
    for (std::size_t t = 0; t < textCounts.size(); ++t)
        if (textCounts[t] > 0)
            words[survey.TextsSeen[t]] += textCounts[t];
    std::vector<std::pair<std::string, long>> values;
    for (const auto& entry : numbers)
        values.emplace_back(ValueText(entry.first), entry.second);
    for (const auto& entry : words)
        values.emplace_back(entry.first, entry.second);
    // Stays 1 when no event value is given; otherwise ClassifyCell writes the number it reads
    // here.
    float eventNumber = 1.0f;
    // A text status must match the given value exactly. A numeric one is matched by value, so
    // "1.0" finds records that hold 1. A value no record has is refused, since it would mark no
    // event at all.
    if (!options.Event.empty()) {
        const bool held = texts ? words.count(options.Event) > 0
                                : ClassifyCell(options.Event, decimalComma, eventNumber) == NumberCell &&
                                      numbers.count(eventNumber) > 0;
        if (!held) {
            message = "--event " + QuotedCell(options.Event) + ": no record's status " + label +
                      " has that value; its values are" + WrittenList(values, 10);
            return false;
        }
        table.EventText = options.Event;
    } else if (texts || std::any_of(numbers.begin(), numbers.end(), [](const std::pair<const float, long>& entry) {
                   return entry.first != 0.0f && entry.first != 1.0f;
               })) {
        // Without an event value just a status of 0s and 1s is clear, and 1 is the event; a column
        // of 0s alone passes too. Texts, or numbers such as 1 and 2, need the user to say which
        // one counts.
        message = "the status " + label + " holds" + WrittenList(values, 10) +
                  ": give the value that marks an event with --event VALUE";
        return false;
    }
    // Compares each distinct text once, so that MarkStatusJob does a lookup per record and no
    // string comparison. For texts the event value is not empty here, as an empty one was refused
    // above; for numbers the flags stay 0 and are not read.
    marking.EventText.assign(survey.TextsSeen.size(), 0);
    for (std::size_t t = 0; texts && t < marking.EventText.size(); ++t)
        marking.EventText[t] = survey.TextsSeen[t] == options.Event;
    marking.EventNumber = eventNumber;
    RunOnWorkers(jobs, options.Threads, MarkStatusJob, &marking);
    for (const StatusPiece& counts : marking.Counts)
        table.Events += counts.Events;
    // Reports the values as the file had them, with their counts from the first pass; the cells
    // themselves are already 0 and 1.
    for (const auto& entry : numbers)
        table.StatusValues.push_back({ValueText(entry.first), entry.second, entry.first == eventNumber});
    for (const auto& entry : words)
        table.StatusValues.push_back({entry.first, entry.second, entry.first == options.Event});
    return true;
}

// A merge or a loss of single precision in a key column, which the fit
// would take for ties or events the data do not have.
bool KeyPrecisionFault(const PrecisionLoss& loss, const std::string& label, const char* consequence,
                       std::string& message)
{
    const std::string advice = std::string(": the fit would see ") + consequence +
                               " the data do not have (--allow-rounding imports them as they are stored)";
    if (loss.Merged > 0) {
        message = label + ": " + loss.MergedFirst + " (line " + std::to_string(loss.MergedFirstLine) + ") and " +
                  loss.MergedSecond + " (line " + std::to_string(loss.MergedSecondLine) +
                  ") are stored as one value in single precision, " + ValueText(loss.MergedValue) + advice;
        return true;
    }
    if (loss.Vanished > 0) {
        message = label + ": " + loss.VanishedText + " (line " + std::to_string(loss.VanishedLine) +
                  ") is stored as " + ValueText(loss.VanishedValue) + " in single precision" + advice;
        return true;
    }
    return false;
}

// The values of the records, written in blocks of records on the workers:
// into the table's values, or as the data file's text.
struct ValueBlock {
    // One entry per written column in each of the three vectors.
    std::vector<long> Missing;
    // Has a meaning just where Any is set; otherwise it is the 0 it was filled with, which says
    // nothing about the column.
    std::vector<float> Largest; // of the values, codes aside
    std::vector<char> Any;
};
// What the value and text jobs share. The pointers lead into the ImportTextState that holds this
// struct, or to the caller's table and DataPieces, so those must outlive the jobs. Jobs write to
// the block, rows or text of their own piece, which is why no lock is needed.
struct ValueWriting {
    const std::vector<ImportPiece>* Pieces = nullptr;
    // Per written column the index of its read column, or a negative number for the days computed
    // between start and end.
    const std::vector<int>* Written = nullptr;
    const std::vector<ColumnSurvey>* Surveys = nullptr;
    const std::vector<float>* Days = nullptr;
    std::vector<std::vector<int>> Codes; // [written column][text]
    std::vector<bool> Categorical;
    // One entry per written column, 0 where nothing is missing, so that the written column's index
    // also finds its code.
    std::vector<float> MissingCodes;
    float* Values = nullptr; // none: only the blocks are surveyed
    int Jobs = 1; // a piece each
    std::vector<ValueBlock> Blocks;
    DataPieces* Text = nullptr;
    // Each thread has its own cache, as Write changes the entries while reading them.
    std::vector<std::unique_ptr<ShortestTexts>> Shortest; // [thread]
};

// The value of written column w of the piece's record k; false when missing.
bool ValueAt(const ValueWriting& writing, const ImportPiece& piece, std::size_t k, std::size_t w, float& value)
{
    const int r = (*writing.Written)[w];
    // Days are kept by the record's place in the whole file, cells by its place in the piece;
    // FirstRecord links the two. Wrapped as a number cell, a day count takes the same path as the
    // rest and is never missing.
    const StoredCell cell =
        r < 0 ? CellOf((*writing.Days)[piece.FirstRecord + k], NumberMark) : piece.Cells[r][k];
    if (cell.Text() == MissingMark)
        return false;
    if (cell.Text() >= 0)
        value = writing.Categorical[w] ? static_cast<float>(writing.Codes[w][cell.Text()])
                                       : (*writing.Surveys)[r].TextValue[cell.Text()];
    else
        value = cell.Number();
    return true;
}

// Writes one piece's values, if there is a table to fill, and surveys them either way. Missing
// cells are counted and passed over, because their code depends on the largest value of all
// pieces, which is known after all the jobs.
void WriteValuesJob(int index, void* context)
{
    ValueWriting& writing = *static_cast<ValueWriting*>(context);
    const std::size_t written = writing.Written->size();
    ValueBlock& block = writing.Blocks[index];
    block.Missing.assign(written, 0);
    block.Largest.assign(written, 0.0f);
    block.Any.assign(written, 0);
    const ImportPiece& piece = (*writing.Pieces)[index];
    for (std::size_t k = 0; k < piece.RecordLines.size(); ++k) {
        // The table is stored record after record: with 3 written columns, record 10 starts at
        // value 30. Pieces cover different records, so their jobs write to separate stretches.
        float* out = writing.Values == nullptr ? nullptr : writing.Values + (piece.FirstRecord + k) * written;
        for (std::size_t w = 0; w < written; ++w) {
            float value = 0.0f;
            if (!ValueAt(writing, piece, k, w, value)) {
                ++block.Missing[w];
                continue;
            }
            if (out != nullptr)
                out[w] = value;
            // The first value is taken whatever it is. Comparing with the initial 0 alone would
            // give a column of -5 and -2 a largest value of 0 in place of -2.
            if (!block.Any[w] || value > block.Largest[w])
                block.Largest[w] = value;
            block.Any[w] = 1;
        }
    }
}

// Second pass over the table, run once MissingCodes is complete. Computed days have no cell in the
// piece and are never missing, so negative plan entries are skipped.
void WriteMissingCodesJob(int index, void* context)
{
    ValueWriting& writing = *static_cast<ValueWriting*>(context);
    const std::vector<int>& plan = *writing.Written;
    const std::size_t written = plan.size();
    const ImportPiece& piece = (*writing.Pieces)[index];
    for (std::size_t k = 0; k < piece.RecordLines.size(); ++k)
        for (std::size_t w = 0; w < written; ++w)
            if (plan[w] >= 0 && piece.Cells[plan[w]][k].Text() == MissingMark)
                writing.Values[(piece.FirstRecord + k) * written + w] = writing.MissingCodes[w];
}

// The piece's records as the data file's lines, as ImportedDataBytes
// writes the table's values.
void WriteTextJob(int index, void* context)
{
    ValueWriting& writing = *static_cast<ValueWriting*>(context);
    // WorkerIndex() picks the cache of the running thread, which is made on its first piece and
    // reused for its later ones. Shortest must have an entry for each thread that runs this job.
    std::unique_ptr<ShortestTexts>& shortest = writing.Shortest[WorkerIndex()];
    if (!shortest)
        shortest = std::make_unique<ShortestTexts>();
    const std::size_t written = writing.Written->size();
    const ImportPiece& piece = (*writing.Pieces)[index];
    const std::size_t records = piece.RecordLines.size();
    // Not filled ahead: only the pages written are taken.
    std::unique_ptr<char[]>& block = writing.Text->Blocks[index];
    // A value needs at most 16 bytes and its separator one, with 16 spare bytes at the end: 2
    // records of 3 columns take 6 * 17 + 16 = 118 bytes.
    block.reset(new char[records * written * (ShortestTexts::Longest + 1) + ShortestTexts::Longest]);
    char* out = block.get();
    for (std::size_t k = 0; k < records; ++k)
        for (std::size_t w = 0; w < written; ++w) {
            float value = 0.0f;
            if (!ValueAt(writing, piece, k, w, value))
                value = writing.MissingCodes[w];
            // Write copies 16 bytes whatever the text's length, and the separator and the next
            // value overwrite the surplus. "1.5" and its space advance `out` by 4.
            out = shortest->Write(value, out);
            *out++ = w + 1 == written ? '\n' : ' ';
        }
    // A view into the block, valid as long as Blocks keeps it.
    writing.Text->Texts[index] = std::string_view(block.get(), static_cast<std::size_t>(out - block.get()));
}

} // namespace

// What the making of the data file's text reads, kept past the import.
struct ImportTextState {
    ColumnPlan Plan;
    // Its Bytes, Names and RowNames point outside this state and must not be read once the import
    // has returned; the text jobs need the pieces alone.
    RowReading Reading; // its pieces hold the records' cells
    std::vector<ColumnSurvey> Surveys;
    std::vector<float> Days;
    // Holds pointers to the members above, so the state must not be copied or moved once they are
    // set.
    ValueWriting Writing;
};

namespace {

// The import of the bytes; `owner`, when given, holds them, and they are
// given back as soon as no message can quote them.
ImportVerdict ImportBytes(std::string_view bytes, std::unique_ptr<char[]>* owner, const ImportOptions& options,
                          ImportedTable& table, std::string& message)
{
    // Starts from an empty table, since events, missing cells and status values are added up or
    // appended below.
    table = ImportedTable{};
    // Kept with the data text when its making is left to the caller.
    const std::shared_ptr<ImportTextState> kept =
        options.DataText != nullptr ? std::make_shared<ImportTextState>() : nullptr;
    ImportTextState local;
    // From here on the code works on one state, whether it ends with this call or lives on for
    // MakeDataText.
    ImportTextState& state = kept != nullptr ? *kept : local;
    ColumnPlan& plan = state.Plan;
    RowReading& reading = state.Reading;
    std::vector<ColumnSurvey>& surveys = state.Surveys;
    std::vector<float>& days = state.Days;
    ValueWriting& writing = state.Writing;
    // The byte order marks of UTF-16, in either byte order. A file shorter than two bytes gives a
    // shorter view and simply does not match.
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        message = "the file is UTF-16 text; save it as UTF-8";
        return ImportRefused;
    }
    CsvInput input = StartCsv(bytes);
    table.Separator = input.Separator;
    std::vector<std::string> headers;
    long line = 0;
    const CsvResult header = ReadCsvRow(input, headers, line, message);
    if (header == CsvBroken)
        return ImportRefused;
    if (header == CsvEnd) {
        message = "the file is empty: it has no header row";
        return ImportRefused;
    }
    const std::vector<std::string> names = ImportNames(headers);
    const ImportVerdict planned = PlanColumns(options, headers, names, line, plan, message);
    if (planned != ImportDone)
        return planned;
    // With ';' between the cells a comma is free to be the decimal sign, so "1,5" is one number.
    const bool decimalComma = input.Separator == ';';
    const int fileColumns = static_cast<int>(headers.size());
    const int n = static_cast<int>(plan.Read.size());
    // Takes an index among the columns read, not the file's column; plan.Read translates. It must
    // not be given the negative index of the computed days.
    const auto label = [&](int r) { return ColumnLabel(plan.Read[r], names[plan.Read[r]]); };
    // A first column without a header may hold row names, but is surveyed for them just when it is
    // both read and written.
    const bool rowNames = headers[0].empty() && plan.ReadAt[0] >= 0 &&
                          std::find(plan.Written.begin(), plan.Written.end(), plan.ReadAt[0]) != plan.Written.end();
    RowNameSurvey rowNameSurvey;

    surveys.resize(n);
    {
        reading.Bytes = bytes;
        reading.Separator = input.Separator;
        reading.DecimalComma = decimalComma;
        reading.Plan = &plan;
        reading.Names = &names;
        reading.FileColumns = fileColumns;
        reading.ZeroHash = NumberHash("0", false);
        // The row names are surveyed row after row: such a file is read in one piece.
        const bool onePiece = options.Threads <= 1 || rowNames || bytes.size() - input.At < ParallelBytes;
        reading.RowNames = rowNames ? &rowNameSurvey : nullptr;
        // Asks for four pieces a thread, up to MostPieces: 4 threads give at most 16. The starts
        // are guesses, which the loop below checks.
        CutIntoPieces(reading, input.At, input.Line, onePiece ? 1 : std::min(MostPieces, options.Threads * 4),
                      options.Threads);
        RunOnWorkers(static_cast<int>(reading.Pieces.size()), options.Threads, ReadPieceJob, &reading);
        std::vector<ImportPiece>& pieces = reading.Pieces;
        // A piece whose first row is not where the one before it stopped
        // began inside a row (a quote that opens no field misleads the
        // first pass): it is read again from there.
        std::size_t used = 0;
        long records = 0;
        // Goes through the pieces in the order of the file, so the first fault in the file is the
        // one reported. Reading a piece again can move where it stops, and the next round compares
        // with that new place, so a correction carries on until the starts agree.
        for (; used < pieces.size(); ++used) {
            ImportPiece& piece = pieces[used];
            if (used > 0 && piece.FirstRowAt != pieces[used - 1].NextRowAt) {
                piece.Begin = pieces[used - 1].NextRowAt;
                piece.BeginLine = pieces[used - 1].NextLine;
                ReadPiece(reading, piece);
            }
            // Tested before the piece's own failure is looked at. The line named is that of the
            // first record too many: with a cap of 100 and 90 records so far, RecordLines[10] is
            // the 101st.
            if (records + static_cast<long>(piece.RecordLines.size()) > RecordCap()) {
                message = "more than " + std::to_string(RecordCap()) + " records (line " +
                          std::to_string(piece.RecordLines[RecordCap() - records]) + ")" +
                          (LargeDataSets() ? "" : "; --max-records N imports up to N");
                return ImportRefused;
            }
            // Looked at after the start has been confirmed: a piece that began inside a row may
            // have failed for that reason alone.
            if (piece.Failed) {
                message = piece.Message;
                return ImportRefused;
            }
            records += static_cast<long>(piece.RecordLines.size());
        }
        table.RecordCount = records;
        // The code below relies on this: afterwards a cell's text index counts in the survey's
        // TextsSeen for the whole file, and FirstRecord places each piece's records.
        if (!JoinPieces(reading, surveys, table.LeftOutLines, message, options.Threads))
            return ImportRefused;
    }
    for (int r = 0; r < n; ++r) {
        ColumnSurvey& survey = surveys[r];
        // Surveys cover all rows, so a misfit in a row left out is refused as well. Equal counts
        // make it a column of numbers, and the first text is then the one quoted.
        if (survey.Numbers > 0 && survey.Texts > 0) {
            // The kind most cells have is the column's; the first cell of the other kind does not fit.
            const bool numeric = survey.Numbers >= survey.Texts;
            message = "line " + std::to_string(numeric ? survey.FirstTextLine : survey.FirstNumberLine) + ", " +
                      label(r) + ": \"" + (numeric ? survey.FirstText : survey.FirstNumber) + "\" in a column of " +
                      (numeric ? "numbers" : "text");
            return ImportRefused;
        }
        // Texts that are all ISO dates are days since 1970-01-01; a time
        // of day other than midnight keeps them texts.
        bool dates = !survey.TextsSeen.empty(), timesOfDay = false;
        // Stops at the first text that is no date. It does not stop at a time of day, as a later
        // text may still show that the column holds no dates at all.
        for (std::size_t t = 0; dates && t < survey.TextsSeen.size(); ++t) {
            const DateForm form = FormOfDate(survey.TextsSeen[t]);
            dates = form != NoDate;
            timesOfDay = timesOfDay || form == DateTimeOfDay;
        }
        if (dates && timesOfDay) {
            survey.DateTimes = true;
        } else if (dates) {
            survey.Dates = true;
            // Parallel to TextsSeen, so a cell's text index finds its days directly. Each distinct
            // text is converted once, however many records share it.
            survey.TextValue.resize(survey.TextsSeen.size());
            for (std::size_t t = 0; t < survey.TextsSeen.size(); ++t) {
                long days = 0;
                // A text can have the form of a date and still name no day, which is found out
                // here.
                if (!DaysOfDate(survey.TextsSeen[t], days)) {
                    message = "line " + std::to_string(survey.TextLines[t]) + ", " + label(r) + ": \"" +
                              survey.TextsSeen[t] + "\" is no date of the calendar";
                    return ImportRefused;
                }
                survey.TextValue[t] = static_cast<float>(days);
                // A column of dates used directly as the time counts from 1970-01-01, so
                // 1969-12-31 would be -1 day. Start and end dates may lie before 1970, as their
                // difference is what counts.
                if (r == plan.Time && days < 0) {
                    message = "line " + std::to_string(survey.TextLines[t]) + ", " + label(r) + ": the survival time " +
                              survey.TextsSeen[t] + " is negative, " + std::to_string(days) + " days since 1970-01-01";
                    return ImportRefused;
                }
            }
        }
        // Date columns with a time of day count as texts here, so they are refused as survival
        // times.
        const bool texts = survey.Texts > 0 && !survey.Dates;
        if ((r == plan.Time || r == plan.Start || r == plan.End) && texts) {
            message = "line " + std::to_string(survey.FirstTextLine) + ", " + label(r) + ": the survival times must be " +
                      (r == plan.Time ? "numbers" : "computed from dates or numbers") + ", not \"" + survey.FirstText +
                      "\"";
            return ImportRefused;
        }
    }
    if (table.RecordCount == 0) {
        message = "no row has both a time and a status";
        return ImportRefused;
    }
    {
        // A job takes every Jobs-th column, so with more columns than MostPieces each job has
        // several. Jobs write to the surveys of their own columns.
        MergeSearch search{&reading.Pieces, &surveys, NumberHash("0", false), n,
                           table.RecordCount, std::min(n, MostPieces)};
        RunOnWorkers(search.Jobs, options.Threads, FindMergesJob, &search);
        // The search knows the lines of a merged pair but not their texts. FindCells writes these
        // through pointers into the surveys, which must not be resized in between.
        std::vector<CellWanted> wanted;
        for (int r = 0; r < n; ++r) {
            PrecisionLoss& loss = surveys[r].Loss;
            if (loss.Merged > 0) {
                wanted.push_back({loss.MergedFirstLine, plan.Read[r], &loss.MergedFirst});
                wanted.push_back({loss.MergedSecondLine, plan.Read[r], &loss.MergedSecond});
            }
        }
        // The hashes have served the merge search; swapping with an empty vector gives back their
        // memory, which clear() would keep.
        for (ImportPiece& piece : reading.Pieces)
            std::vector<HashTable>().swap(piece.Hashes);
        FindCells(bytes, wanted);
        // From here on `bytes` may point to freed memory. Messages below quote the strings held by
        // the surveys, headers and names, and nothing may read the file's text again.
        if (owner != nullptr)
            owner->reset();
    }
    // The time is negative when it is computed from start and end, and is then passed over. Other
    // columns do not stop the import; their loss is handed on in the table's columns.
    for (const int r : {plan.Time, plan.Status})
        if (r >= 0 && !options.AllowRounding &&
            KeyPrecisionFault(surveys[r].Loss, label(r), r == plan.Time ? "ties" : "events", message))
            return ImportRefused;

    const auto valueOf = [&](int r, const StoredCell& cell) {
        return cell.Text() >= 0 ? surveys[r].TextValue[cell.Text()] : cell.Number();
    };
    // No time column was given: the survival time is the end minus the start, record by record.
    if (plan.Time < 0) {
        table.TimeStartName = names[plan.Read[plan.Start]];
        table.TimeEndName = names[plan.Read[plan.End]];
        const auto text = [&](int r, const StoredCell& cell) {
            return cell.Text() >= 0 ? surveys[r].TextsSeen[cell.Text()] : ValueText(cell.Number());
        };
        for (const ImportPiece& piece : reading.Pieces)
            for (std::size_t k = 0; k < piece.RecordLines.size(); ++k) {
                const StoredCell& start = piece.Cells[plan.Start][k];
                const StoredCell& end = piece.Cells[plan.End][k];
                // Subtracted in double, so that rounding to single precision happens once, on the
                // result. From 2020-01-31 to 2020-03-01 gives 30; an equal start and end give 0
                // and pass.
                const double between = static_cast<double>(valueOf(plan.End, end)) - valueOf(plan.Start, start);
                if (between < 0.0) {
                    message = "line " + std::to_string(piece.RecordLines[k]) + ": the end " + table.TimeEndName +
                              " " + text(plan.End, end) + " comes before the start " + table.TimeStartName + " " +
                              text(plan.Start, start);
                    return ImportRefused;
                }
                // Appended in the order of the pieces, which is what lets ValueAt find a record's
                // days at FirstRecord + k.
                days.push_back(static_cast<float>(between));
            }
    }
    // Has to run before the values are written, as it turns the status cells into the 0 and 1 that
    // ValueAt reads.
    if (!MarkEvents(options, decimalComma, surveys[plan.Status], label(plan.Status),
                    reading.Pieces, plan.Status, table, message))
        return ImportRefused;

    const int written = static_cast<int>(plan.Written.size());
    table.Columns.resize(written);
    writing.Pieces = &reading.Pieces;
    writing.Written = &plan.Written;
    writing.Surveys = &surveys;
    writing.Days = &days;
    writing.Codes.resize(written);
    writing.Categorical.assign(written, false);
    for (int w = 0; w < written; ++w) {
        ImportColumn& column = table.Columns[w];
        const int r = plan.Written[w];
        // The computed column has no survey, so it keeps the defaults: not categorical, no codes,
        // no loss.
        if (r < 0) { // the days between the two dates
            table.TimeColumn = w;
            column.Header = "(days " + table.TimeStartName + " to " + table.TimeEndName + ")";
            column.Name = plan.TimeName;
            continue;
        }
        if (r == plan.Time)
            table.TimeColumn = w;
        if (r == plan.Status)
            table.StatusColumn = w;
        const ColumnSurvey& survey = surveys[r];
        column.Header = headers[plan.Read[r]];
        column.Name = names[plan.Read[r]];
        // The status is excluded by name: its survey still counts texts, though its cells are now
        // 0 and 1.
        column.Categorical = survey.Texts > 0 && !survey.Dates && r != plan.Status;
        column.Dates = survey.Dates;
        column.DateTimes = survey.DateTimes;
        column.Loss = survey.Loss;
        // The survey of row names must still hold after the last row, and the column must not be
        // needed as the time or the status.
        if (rowNames && plan.Read[r] == 0 && rowNameSurvey.Possible && r != plan.Status && r != plan.Time)
            table.RowNameColumn = column.Name;
        // Codes 1, 2, 3 ... in the order of the texts' bytes.
        std::vector<int>& code = writing.Codes[w];
        // Maps a text's index, which follows the order of appearance, to its code. Texts seen as
        // "b", "a", "c" sort to a, b, c and get the codes 2, 1, 3. Cells keep their index; ValueAt
        // translates.
        code.resize(survey.TextsSeen.size());
        writing.Categorical[w] = column.Categorical;
        if (column.Categorical) {
            column.Categories = survey.TextsSeen;
            std::sort(column.Categories.begin(), column.Categories.end());
            for (std::size_t t = 0; t < survey.TextsSeen.size(); ++t)
                code[t] = static_cast<int>(
                    std::lower_bound(column.Categories.begin(), column.Categories.end(), survey.TextsSeen[t]) -
                    column.Categories.begin() + 1);
        }
    }
    // When a data text is wanted, the table's values stay empty and the text is made from the
    // pieces' cells later. The count is widened before multiplying, as a long can have 32 bits.
    if (options.DataText == nullptr) {
        table.Values.resize(static_cast<std::size_t>(table.RecordCount) * written);
        writing.Values = table.Values.data();
    }
    writing.Jobs = static_cast<int>(reading.Pieces.size());
    writing.Blocks.resize(writing.Jobs);
    // Also needed without a table to fill, since the missing-value codes come from the blocks.
    RunOnWorkers(writing.Jobs, options.Threads, WriteValuesJob, &writing);
    bool anyMissing = false;
    for (int w = 0; w < written; ++w) {
        ImportColumn& column = table.Columns[w];
        const int r = plan.Written[w];
        bool any = false;
        float largest = 0.0f;
        for (const ValueBlock& block : writing.Blocks) {
            column.MissingCells += block.Missing[w];
            // Blocks without a value are skipped, so their 0 does not hide that a column's values
            // are all negative.
            if (block.Any[w] && (!any || block.Largest[w] > largest))
                largest = block.Largest[w];
            any = any || block.Any[w];
        }
        column.Largest = largest;
        if (column.MissingCells > 0) {
            // A column with a largest value of 42 gets 99, one with no value at all gets 9.
            // Category codes count as values too, so 12 categories also lead to 99.
            column.MissingCode = CodeAbove(any ? largest : 0.0f);
            if (column.MissingCode == 0.0f) {
                // label(r) is valid here: the computed days, whose r is negative, have no missing
                // cells.
                message = label(r) + " has missing cells and values up to " + ValueText(largest) +
                          ": no missing-value code of 9, 99, ... 9999999 lies above them";
                return ImportRefused;
            }
            anyMissing = true;
        } else if (r >= 0 && r != plan.Time && r != plan.Status) {
            // Nothing is missing in the file, but the largest value is one that would be taken for
            // a missing-value code, so the column is marked for the caller.
            column.LooksCoded = TakesAsMissingCode(largest);
        }
        writing.MissingCodes.push_back(column.MissingCode);
    }
    if (options.DataText != nullptr) {
        writing.Text = options.DataText;
        writing.Text->Blocks.clear();
        // Cleared first, so that blocks of an earlier text are freed and each piece starts with an
        // empty one.
        writing.Text->Blocks.resize(writing.Jobs);
        writing.Text->Texts.assign(writing.Jobs, std::string_view());
        // Sized by the threads of the import. WorkerIndex() must stay below this when the text is
        // made, so MakeDataText should not be given more threads.
        writing.Shortest.resize(std::max(options.Threads, 1));
        // Hands the state over, which keeps the cells alive after this function returns.
        // Writing.Text still points to the caller's DataPieces, so that object has to stay where
        // it is until the text is made.
        writing.Text->State = kept;
    } else if (anyMissing) {
        RunOnWorkers(writing.Jobs, options.Threads, WriteMissingCodesJob, &writing);
    }
    return ImportDone;
}

} // namespace

// Makes the text of one piece, in the form the workers call. It needs State, so it must run after
// a successful import and before MakeDataText lets the state go.
void MakeDataPiece(int index, void* pieces)
{
    WriteTextJob(index, &static_cast<DataPieces*>(pieces)->State->Writing);
}

void MakeDataText(DataPieces& pieces, int threads)
{
    RunOnWorkers(static_cast<int>(pieces.Texts.size()), threads, MakeDataPiece, &pieces);
    // The texts stand in Blocks by now, so the cells and surveys can be freed. Without the state
    // the pieces cannot be made a second time.
    pieces.State.reset();
}

// The caller keeps the bytes, which must stay valid during the call; nothing is freed early.
ImportVerdict ImportTable(std::string_view bytes, const ImportOptions& options, ImportedTable& table,
                          std::string& message)
{
    return ImportBytes(bytes, nullptr, options, table, message);
}

// Takes the text over, so that its memory can be given back in the middle of the import, before
// the table is built. The caller's pointer is empty afterwards, even when the import is refused.
ImportVerdict ImportTable(std::unique_ptr<char[]>&& text, std::size_t size, const ImportOptions& options,
                          ImportedTable& table, std::string& message)
{
    std::unique_ptr<char[]> owned = std::move(text);
    return ImportBytes(std::string_view(owned.get(), size), &owned, options, table, message);
}
