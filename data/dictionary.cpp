// The dictionary file: the description of a data set in fixed-size fields.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "ui/console.h"

namespace {

constexpr char Signature[] = "Dictionary file.";
constexpr int SignatureLength = 16;
constexpr int NameField = 8;
constexpr int TitleField = 80;
constexpr int SavedCutpoints = 9;

void PutInt16(std::vector<uint8_t>& bytes, int value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutText(std::vector<uint8_t>& bytes, const std::string& text, int field)
{
    const int length = static_cast<int>(text.size()) < field ? static_cast<int>(text.size()) : field;
    bytes.push_back(static_cast<uint8_t>(length));
    for (int i = 0; i < field; ++i)
        bytes.push_back(i < length ? static_cast<uint8_t>(text[i]) : 0);
}

// Entry v holds the values of v and v + 1: the layout readers of the file expect.
void PutPairedList(std::vector<uint8_t>& bytes, const uint8_t* values, int n)
{
    for (int v = 1; v <= n; ++v) {
        bytes.push_back(values[v]);
        bytes.push_back(v < n ? values[v + 1] : 0);
    }
}

// The whole file; false (with the variable) when a cut point has no Real6 form.
bool BuildDictionary(std::vector<uint8_t>& bytes, int& badVariable)
{
    const int n = VariableCount;
    bytes.assign(Signature, Signature + SignatureLength);
    bytes.push_back(0x1A);
    PutInt16(bytes, n);
    for (int v = 1; v <= n; ++v)
        PutText(bytes, VariableNames[v], NameField);
    PutInt16(bytes, TimeVariable);
    PutInt16(bytes, CensorVariable);
    PutPairedList(bytes, CategoryCount, n);
    PutText(bytes, Title, TitleField);
    for (int k = 1; k <= SavedCutpoints; ++k)
        for (int v = 1; v <= n; ++v) {
            uint8_t real[6] = {0, 0, 0, 0, 0, 0};
            if (!FloatToReal6(Cutpoints[v][k], real)) {
                badVariable = v;
                return false;
            }
            bytes.insert(bytes.end(), real, real + 6);
        }
    PutPairedList(bytes, ContrastKind, n);
    return true;
}

[[noreturn]] void DamagedDictionary(const char* what)
{
    Write(std::string("   Dictionary file is damaged: ") + what + ".");
    Beep();
    EndProgram(0);
}

int Int16At(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

} // namespace

bool FloatToReal6(float value, uint8_t bytes[6])
{
    if (!std::isfinite(value))
        return false;
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude < std::ldexp(1.0, -128)) {
        std::memset(bytes, 0, 6);
        return true;
    }
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent); // [0.5, 1)
    const int biased = exponent - 1 + 129;
    if (biased > 255)
        return false;
    const uint64_t fraction = static_cast<uint64_t>(std::ldexp(mantissa * 2.0 - 1.0, 39));
    bytes[0] = static_cast<uint8_t>(biased);
    for (int i = 1; i <= 5; ++i)
        bytes[i] = static_cast<uint8_t>((fraction >> (8 * (i - 1))) & 0xFF);
    if (std::signbit(value))
        bytes[5] |= 0x80;
    return true;
}

float Real6ToFloat(const uint8_t bytes[6])
{
    if (bytes[0] == 0)
        return 0.0f;
    uint64_t fraction = 0;
    for (int i = 5; i >= 1; --i)
        fraction = (fraction << 8) | (i == 5 ? (bytes[i] & 0x7F) : bytes[i]);
    const double value = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -39), bytes[0] - 129);
    // The top of the Real6 range rounds up to 2^127 in single precision, a
    // value the file cannot hold: what loads must save again.
    const float largest = std::nextafter(std::ldexp(1.0f, 127), 0.0f);
    const float magnitude = std::fmin(static_cast<float>(value), largest);
    return (bytes[5] & 0x80) ? -magnitude : magnitude;
}

void SaveDictionary()
{
    WriteLine();
    WriteLine();
    Write("Enter name of file? ");
    DictionaryFileName.clear();
    EditLine(DictionaryFileName, "", 45);
    if (DictionaryFileName.empty())
        return;
    if (FileExists(DictionaryFileName)) {
        Write("   File already exists. Overwrite? (Y/N) ");
        Beep();
        if (ReadChoice("YN") == 'N')
            return;
    }
    std::vector<uint8_t> bytes;
    int badVariable = 0;
    if (!BuildDictionary(bytes, badVariable)) {
        Write("   Cut point of " + VariableNames[badVariable] + " too large for the file; nothing saved.");
        Beep();
        WaitKey();
        return;
    }
    const int error = WriteWholeFile(DictionaryFileName, bytes);
    if (error != 0) {
        Write(error == NotRegularFileError ? "   Not a regular file; nothing saved."
                                           : "   The file could not be written; nothing saved.");
        Beep();
        WaitKey();
    }
}

bool LoadDictionary()
{
    for (;;) {
        WriteLine();
        Write("Name of dictionary file? ([ENTER] if none) ");
        DictionaryFileName.clear();
        EditLine(DictionaryFileName, "", 35);
        if (DictionaryFileName.empty())
            return false;
        if (FileExists(DictionaryFileName))
            break;
        Write("   File not found.");
        Beep();
    }
    WriteLine();

    // The largest dictionary, and one byte more to see that a file is longer.
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(DictionaryFileName, static_cast<std::size_t>(DictionaryFileSize(MaxVariables)) + 1, bytes) !=
        0) {
        Write("   The dictionary file cannot be read.");
        Beep();
        EndProgram(0);
    }
    const std::size_t size = bytes.size();
    if (size < static_cast<std::size_t>(SignatureLength) ||
        std::memcmp(bytes.data(), Signature, SignatureLength) != 0) {
        Write("   That is not a dictionary file.");
        Beep();
        EndProgram(0);
    }

    if (size < 19)
        DamagedDictionary("it ends before its fields");
    const int n = Int16At(bytes, 17);
    if (n < 4 || n > MaxVariables)
        DamagedDictionary("variable count out of range");
    if (size < static_cast<std::size_t>(DictionaryFileSize(n)))
        DamagedDictionary("it ends before its fields");
    for (int v = 1; v <= n; ++v)
        if (bytes[19 + 9 * (v - 1)] > NameField)
            DamagedDictionary("variable name too long");
    const int time = Int16At(bytes, 19 + 9 * n);
    const int censor = Int16At(bytes, 21 + 9 * n);
    if (time < 1 || time > n || censor < 1 || censor > n)
        DamagedDictionary("key variable out of range");
    const std::size_t titleAt = 23 + 11 * n;
    if (bytes[titleAt] > TitleField)
        DamagedDictionary("title too long");
    for (int v = 1; v <= n; ++v) {
        if (bytes[23 + 9 * n + 2 * (v - 1)] > MaxCategories)
            DamagedDictionary("category count out of range");
        if (bytes[104 + 65 * n + 2 * (v - 1)] > Preceding)
            DamagedDictionary("coding scheme out of range");
    }

    VariableCount = static_cast<int16_t>(n);
    for (int v = 1; v <= n; ++v) {
        const std::size_t at = 19 + 9 * (v - 1);
        VariableNames[v].assign(reinterpret_cast<const char*>(&bytes[at + 1]), bytes[at]);
    }
    TimeVariable = static_cast<int16_t>(time);
    CensorVariable = static_cast<int16_t>(censor);
    ++KeyVariablesGeneration;
    for (int v = 1; v <= n; ++v)
        CategoryCount[v] = bytes[23 + 9 * n + 2 * (v - 1)];
    Title.assign(reinterpret_cast<const char*>(&bytes[titleAt + 1]), bytes[titleAt]);
    for (int k = 1; k <= SavedCutpoints; ++k)
        for (int v = 1; v <= n; ++v)
            Cutpoints[v][k] = Real6ToFloat(&bytes[104 + 11 * n + 6 * ((k - 1) * n + (v - 1))]);
    for (int v = 1; v <= n; ++v) {
        ContrastKind[v] = bytes[104 + 65 * n + 2 * (v - 1)];
        ++DesignGeneration[v];
    }
    return true;
}
