// The data-file reader on arbitrary bytes, against a second reading of the
// format written here from its definition.
//
// Input: one byte that shapes the data set, then the file's bytes. The byte
// gives the variable count (4 + byte % 8) and the record capacity
// (1 + 8 * (byte / 8)), so that small inputs reach the capacity stop too.
// The reader must end normally exactly when every value is a number of
// single range and the complete records fit, and then hold the records in
// file order with each value rounded from its text; otherwise it returns
// where it stopped and why. Each value is the console's conversion of its
// text bit for bit, and a reading in pieces of a few bytes on three threads
// is the same reading, with the short values eight at a time (where the
// processor can) or one by one as the input's length falls.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/common/data_value_reference.h"
#include "tests/common/record_fixture.h"

namespace {

constexpr char DataName[] = "DATA.DAT";
constexpr std::size_t MaxValueText = 255;
constexpr float SmallestNormal = 1.17549435e-38f;

bool IsSeparator(unsigned char c) { return c == '\r' || c == '\n' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The texts of the values: separated by carriage returns, line feeds and
// blanks, a comma ending the value before it or standing for an empty one;
// Ctrl-Z or the end of the file ends the data.
std::vector<std::string> ValueTexts(std::string_view file)
{
    std::size_t end = file.find('\x1A');
    if (end == std::string_view::npos)
        end = file.size();
    std::vector<std::string> texts;
    std::size_t i = 0;
    for (;;) {
        while (i < end && IsSeparator(static_cast<unsigned char>(file[i])))
            ++i;
        if (i >= end)
            return texts;
        const std::size_t first = i;
        while (i < end && !IsSeparator(static_cast<unsigned char>(file[i])) && file[i] != ',')
            ++i;
        texts.emplace_back(file.substr(first, i - first));
        ++i; // the character that ended the value
    }
}

// A number: sign, digits with a point somewhere (one digit at least), an
// exponent of E or e, a sign and digits; a point alone at either end reads
// as if a 0 stood there.
bool NumberText(std::string text, std::string& number)
{
    if (text.empty() || text.size() > MaxValueText)
        return false;
    if (text.front() == '.')
        text.insert(0, "0");
    if (text.back() == '.')
        text.push_back('0');
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    int digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        int exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    number = text;
    return i == text.size();
}

// The single nearest to a number text, and the one rounded through long
// double; false beyond the single range.
bool Value(const std::string& number, float& nearest, float& wider)
{
    nearest = std::strtof(number.c_str(), nullptr);
    wider = static_cast<float>(std::strtold(number.c_str(), nullptr));
    return std::isfinite(nearest);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The reader keys on nothing but the store and the variable count, and
    // writes only at the rows it is given: no reset of the whole state or
    // the screen, which would cost more than most inputs' reading.
    const int variables = 4 + data[0] % 8;
    const int capacity = 1 + 8 * (data[0] / 8);
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<std::vector<float>> shape(1, std::vector<float>(static_cast<std::size_t>(variables), 0.0f));
    RecordFixture store(shape, capacity);
    RecordCount = 0;
    DataFileName = DataName;
    ConsoleGotoXY(1, 10);
    const DataReadStatus status = ReadRecordsFromBytes(file);

    // The reading stops at the first bad value or at the value that would
    // complete the record after the last slot, whichever comes first.
    const std::vector<std::string> texts = ValueTexts(file);
    const std::size_t overflow = static_cast<std::size_t>(capacity + 1) * variables - 1;
    std::vector<float> nearest(texts.size()), wider(texts.size());
    std::size_t bad = texts.size();
    for (std::size_t i = 0; i < texts.size() && i <= overflow; ++i) {
        std::string number;
        if (!NumberText(texts[i], number) || !Value(number, nearest[i], wider[i])) {
            bad = i;
            break;
        }
    }
    const long records = static_cast<long>(texts.size()) / variables;
    if (bad < texts.size()) {
        const int stored = static_cast<int>(bad) / variables;
        const int variable = static_cast<int>(bad) % variables + 1;
        FUZZ_CHECK(status.Outcome == DataBadValue);
        FUZZ_CHECK(status.RecordsStored == stored && status.Variable == variable);
        FUZZ_CHECK(status.Message
                   == "\nError detected in reading file.\nOnly numeric data.\nRecord # " + std::to_string(stored)
                          + "  Variable # " + std::to_string(variable) + "\n");
    } else if (records > capacity) {
        FUZZ_CHECK(status.Outcome == DataStoreFull);
        FUZZ_CHECK(status.RecordsStored == capacity && status.Variable == 0);
        FUZZ_CHECK(status.Message == "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED.\n");
    } else {
        FUZZ_CHECK(status.Outcome == DataComplete && status.Message.empty());
    }
    const bool ended = status.Outcome == DataComplete;
    FUZZ_CHECK(RecordCount == status.RecordsStored);
    FUZZ_CHECK(RecordCount <= capacity);

    // The same reading in pieces of a few bytes on three threads, every
    // other length with the values one by one.
    std::vector<float> first;
    for (int r = 1; r <= RecordCount; ++r)
        for (int v = 1; v <= variables; ++v)
            first.push_back(RecordValue(r, v));
    RecordCount = 0;
    ConsoleGotoXY(1, 10);
    SetDataReadThreads(3, 1 + file.size() % 23);
    SetVectorUnitOverride(file.size() % 2 == 0 ? -1 : PlainVectors);
    const DataReadStatus cut = ReadRecordsFromBytes(file);
    SetVectorUnitOverride(-1);
    SetDataReadThreads(0, 0);
    FUZZ_CHECK(cut.Outcome == status.Outcome && cut.RecordsStored == status.RecordsStored);
    FUZZ_CHECK(cut.Variable == status.Variable && cut.Message == status.Message);
    FUZZ_CHECK(RecordCount == status.RecordsStored);
    for (int r = 1; r <= RecordCount; ++r)
        for (int v = 1; v <= variables; ++v)
            FUZZ_CHECK(SameBits(RecordValue(r, v), first[static_cast<std::size_t>((r - 1) * variables + (v - 1))]));

    // Every value the console's conversion of its text, bit for bit, and a
    // refusal where that conversion refuses.
    for (std::size_t i = 0; i < texts.size() && i <= overflow; ++i) {
        float reference = 0.0f;
        const bool accepted = DataValueReference(texts[i], reference);
        FUZZ_CHECK(accepted == (i < bad));
        if (!accepted)
            break;
        const int r = static_cast<int>(i) / variables + 1;
        if (r <= RecordCount)
            FUZZ_CHECK(SameBits(RecordValue(r, static_cast<int>(i) % variables + 1), reference));
    }
    if (!ended)
        return 0;
    FUZZ_CHECK(RecordCount == records);
    // Below the normal range the program may round through a wider type.
    for (int r = 1; r <= RecordCount; ++r)
        for (int v = 1; v <= variables; ++v) {
            const std::size_t i = static_cast<std::size_t>((r - 1) * variables + (v - 1));
            const float value = RecordValue(r, v);
            FUZZ_CHECK(value == nearest[i] || (std::fabs(nearest[i]) < SmallestNormal && value == wider[i]));
        }
    return 0;
}
