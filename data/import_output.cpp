// The files of an import: the data file, the dictionary and the codebook,
// and what the user is told.
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "data/import.h"

namespace {

// Turns a finished ImportedTable into the text of the data file, the bytes of the dictionary, the
// codebook and the message to the user. The functions only read the table and hand back their
// result; nothing here writes to disk. ImportBody makes the part that ImportSummary and
// ImportCodebook share, so both tell the same about columns, left-out rows and codes. The table
// counts its columns from 0, the dictionary and the printed text from 1.
constexpr std::size_t TitleLength = 80;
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
    // line repeats the last line of text, only to measure it.
    std::string text = lead, line = lead;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string word = words[w] + (w + 1 < words.size() ? "," : ".");
        // A word is never split. With 70 characters on the line, a word of 8 with its comma would
        // make 70 + 1 + 8 = 79, over 78, and starts a new line. The test against the indent keeps
        // a line that holds nothing yet from being ended.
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

// A longer text comes back uncut, so a long header pushes the rest of its row to the right. The
// width counts bytes, not characters.
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

const char* KeyRole(const ImportedTable& table, int c)
{
    if (c == table.TimeColumn)
        return ", survival time";
    if (c == table.StatusColumn)
        return ", censoring indicator";
    return "";
}

// The column table and the notes on left-out rows and missing codes, the
// part the summary and the codebook share.
std::string ImportBody(const ImportedTable& table)
{
    std::string text = "column  header                    variable  values\n";
    std::vector<std::string> coded, looksCoded;
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
        const ImportColumn& column = table.Columns[c];
        std::string values = column.Categorical ? "text: " + std::to_string(column.Categories.size()) +
                                                      (column.Categories.size() == 1 ? " category" : " categories")
                                                : "numbers";
        values += KeyRole(table, static_cast<int>(c));
        // MissingCode means something only when cells are missing; ImportTable sets LooksCoded
        // only when none are, so a column enters one of the two lists at most.
        if (column.MissingCells > 0) {
            values += ", " + std::to_string(column.MissingCells) + " missing = " + ValueText(column.MissingCode);
            coded.push_back(column.Name + " " + ValueText(column.MissingCode));
        }
        if (column.LooksCoded)
            looksCoded.push_back(column.Name + " (largest value " + ValueText(column.Largest) + ")");
        std::string number = std::to_string(c + 1);
        // The min keeps the unsigned subtraction from going below zero; column 12 gets four blanks
        // before it.
        text += std::string(6 - std::min<std::size_t>(6, number.size()), ' ') + number + "  " +
                Padded(column.Header, 24) + "  " + Padded(column.Name, 8) + "  " + values + "\n";
    }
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
    return text;
}

} // namespace

std::string ValueText(float value)
{
    char text[32];
    // to_chars writes a point in every locale and no closing NUL, hence the end pointer; 32
    // characters are more than the shortest form of any float needs.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string ImportedDataText(const ImportedTable& table)
{
    const std::size_t n = table.Columns.size();
    std::string text;
    text.reserve(table.Values.size() * 6);
    for (std::size_t k = 0; k < table.Values.size(); ++k) {
        text += ValueText(table.Values[k]);
        // The last column ends the record: with 4 columns, values 3, 7, 11, ... counted from 0 are
        // followed by a line end. No columns means no values, so k % n never divides by zero.
        text += k % n + 1 == n ? '\n' : ' ';
    }
    return text;
}

std::string ImportTitle(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string title = "Imported from " + (slash == std::string::npos ? fileName : fileName.substr(slash + 1));
    // The lead takes 14 characters, which leaves 66 for the name.
    return title.substr(0, TitleLength);
}

bool ImportedDictionary(const ImportedTable& table, const std::string& title, std::vector<uint8_t>& bytes)
{
    // Value-initialised, as the category counts, codings and cut points are not set below.
    const auto contents = std::make_unique<DictionaryContents>();
    contents->VariableCount = static_cast<int>(table.Columns.size());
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
    return "Imported " + source + " (" + SeparatorName(table.Separator) + "): " +
           std::to_string(table.RecordCount) + (table.RecordCount == 1 ? " record, " : " records, ") +
           std::to_string(table.Columns.size()) + " variables.\n" + "Wrote " + base + ".DAT, " + base +
           ".DIC and the codebook " + base + ".TXT.\n\n" + ImportBody(table) +
           "\nIn riskfit, answer " + base + ".DAT and " + base + ".DIC to the first two questions.\n";
}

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
        // Codes are the positions from 1, as ImportTable gave them out. They are right-aligned in
        // 8 characters: code 12 gets six blanks.
        for (std::size_t k = 0; k < column.Categories.size(); ++k)
            text += std::string(8 - std::to_string(k + 1).size(), ' ') + std::to_string(k + 1) + "  \"" +
                    column.Categories[k] + "\"\n";
        // The largest code, 9999999, has 7 characters, so the unsigned 8 - size stays above zero.
        if (column.MissingCells > 0)
            text += Padded("", 8 - ValueText(column.MissingCode).size()) + ValueText(column.MissingCode) +
                    "  missing\n";
    }
    return text;
}
