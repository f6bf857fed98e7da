// The dictionary file: the description of a data set in fixed-size fields.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

constexpr char Signature[] = "Dictionary file.";
// The characters without the terminating zero of the array, which is never written to the file or
// compared.
constexpr int SignatureLength = 16;
constexpr int NameField = 8;
constexpr int TitleField = 80;
constexpr int Real6Size = 6;

// The layout, once for the writer and the reader: the fields in their
// order, each of a fixed size plus a size per variable. A text field is a
// length byte and the field; a list field holds, at entry v, the values of
// v and v + 1 (two bytes a variable), which other readers of the file
// expect; the cut points go slot by slot, each slot for every variable.
enum DictionaryField {
    SignatureBytes, // the signature and Ctrl-Z
    CountField,
    NamesField,
    TimeField,
    CensorField,
    CategoriesField,
    TitleBytes,
    CutpointsField,
    CodingsField,
    FieldCount
};
struct FieldSize {
    int Fixed;
    int PerVariable;
};
// One row per DictionaryField, in the order of the enum. The fixed parts add up to 17 + 2 + 2 + 2
// + 81 = 104 bytes and the parts per variable to 9 + 2 + 54 + 2 = 67. A change here must be
// matched by the order of writing in BuildDictionary, which appends without asking for offsets.
constexpr FieldSize Layout[FieldCount] = {
    {SignatureLength + 1, 0}, {2, 0}, {0, 1 + NameField}, {2, 0}, {2, 0}, {0, 2},
    {1 + TitleField, 0}, {0, Real6Size * DictionaryCutpoints}, {0, 2},
};

// Sums the sizes of the fields before this one for n variables, so FieldCount gives the size of
// the whole file. With n = 4 the names start at 17 + 2 = 19 and the time variable at 19 + 4 * 9 =
// 55.
constexpr std::size_t FieldAt(DictionaryField field, int n)
{
    std::size_t at = 0;
    for (int f = 0; f < field; ++f)
        at += Layout[f].Fixed + static_cast<std::size_t>(Layout[f].PerVariable) * n;
    return at;
}
// Both sides are linear in the number of variables, so agreement at 0 and at 1 proves it for every
// count.
static_assert(FieldAt(FieldCount, 0) == static_cast<std::size_t>(DictionaryFileSize(0)) &&
                  FieldAt(FieldCount, 1) == static_cast<std::size_t>(DictionaryFileSize(1)),
              "the layout adds up to the file size");

// Where the fields of variable v (1..n) and of cut point slot k (1..9) lie.
std::size_t NameAt(int v) { return FieldAt(NamesField, 0) + static_cast<std::size_t>(1 + NameField) * (v - 1); }
std::size_t ListAt(DictionaryField list, int n, int v) { return FieldAt(list, n) + 2 * static_cast<std::size_t>(v - 1); }
// In the file the slot is the outer index and the variable the inner, the reverse of
// Cutpoints[v][k] in memory. With n = 4 the field starts at 148, so slot 2 of variable 3 lies at
// 148 + 6 * (1 * 4 + 2) = 184.
std::size_t CutpointAt(int n, int k, int v)
{
    return FieldAt(CutpointsField, n) + Real6Size * (static_cast<std::size_t>(k - 1) * n + (v - 1));
}

// Low byte first, as Int16At reads it back: 200 becomes C8 00.
void PutInt16(std::vector<uint8_t>& bytes, int value)
{
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Text longer than the field is cut, and shorter text is padded with zeros, so that the fields
// after it keep their places. "Ab" in a field of 8 gives 02 41 62 and six zeros.
void PutText(std::vector<uint8_t>& bytes, const std::string& text, int field)
{
    const int length = static_cast<int>(text.size()) < field ? static_cast<int>(text.size()) : field;
    bytes.push_back(static_cast<uint8_t>(length));
    for (int i = 0; i < field; ++i)
        bytes.push_back(i < length ? static_cast<uint8_t>(text[i]) : 0);
}

// The last variable has no successor and is paired with 0. Values 3, 0, 2, 5 are written as 3 0, 0
// 2, 2 5, 5 0; ParseDictionary takes only the first byte of each pair.
void PutPairedList(std::vector<uint8_t>& bytes, const uint8_t* values, int n)
{
    for (int v = 1; v <= n; ++v) {
        bytes.push_back(values[v]);
        bytes.push_back(v < n ? values[v + 1] : 0);
    }
}

// The cast to int16_t restores the sign, so FF FF reads as -1 and fails the lower bounds in
// ParseDictionary.
int Int16At(const uint8_t* bytes, std::size_t at)
{
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Trusts the length byte: ParseDictionary must have compared it with the field's size first, or
// the text would run into the next fields.
std::string TextAt(const uint8_t* bytes, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(&bytes[at + 1]), bytes[at]);
}

// Entries above VariableCount may be left over from an earlier, larger dictionary, so only
// 1..VariableCount mean anything.
DictionaryContents Contents; // of the last load or save

[[noreturn]] void StopDamaged(const char* what)
{
    Write(std::string("   Dictionary file is damaged: ") + what + ".");
    Beep();
    EndProgram(0);
}

} // namespace

// Appends the fields strictly in the order of Layout, since the reader finds them by offset alone.
// When it returns false, bytes holds an unfinished file that must not be written.
bool BuildDictionary(const DictionaryContents& contents, std::vector<uint8_t>& bytes, int& badVariable)
{
    const int n = contents.VariableCount;
    bytes.assign(Signature, Signature + SignatureLength);
    bytes.push_back(0x1A);
    PutInt16(bytes, n);
    for (int v = 1; v <= n; ++v)
        PutText(bytes, contents.VariableNames[v], NameField);
    PutInt16(bytes, contents.TimeVariable);
    PutInt16(bytes, contents.CensorVariable);
    PutPairedList(bytes, contents.CategoryCount, n);
    PutText(bytes, contents.Title, TitleField);
    for (int k = 1; k <= DictionaryCutpoints; ++k)
        for (int v = 1; v <= n; ++v) {
            uint8_t real[Real6Size] = {0, 0, 0, 0, 0, 0};
            if (!FloatToReal6(contents.Cutpoints[v][k], real)) {
                badVariable = v;
                return false;
            }
            bytes.insert(bytes.end(), real, real + Real6Size);
        }
    PutPairedList(bytes, contents.ContrastKind, n);
    return true;
}

// Makes every check before the first write to contents. The order matters too: each size check
// comes before the reads it covers.
DictionaryVerdict ParseDictionary(const uint8_t* bytes, std::size_t size, DictionaryContents& contents)
{
    if (size < static_cast<std::size_t>(SignatureLength) || std::memcmp(bytes, Signature, SignatureLength) != 0)
        return {false, nullptr};
    if (size < FieldAt(NamesField, 0))
        return {true, "it ends before its fields"};
    const int n = Int16At(bytes, FieldAt(CountField, 0));
    // Has to come before the count is used in FieldAt, where a negative one would wrap around in
    // size_t and make the size check meaningless.
    if (n < 4 || n > MaxVariables)
        return {true, "variable count out of range"};
    // Only a short file is refused; bytes after the last field are ignored. Four variables need
    // 104 + 67 * 4 = 372 bytes.
    if (size < FieldAt(FieldCount, n))
        return {true, "it ends before its fields"};
    for (int v = 1; v <= n; ++v)
        if (bytes[NameAt(v)] > NameField)
            return {true, "variable name too long"};
    const int time = Int16At(bytes, FieldAt(TimeField, n));
    const int censor = Int16At(bytes, FieldAt(CensorField, n));
    if (time < 1 || time > n || censor < 1 || censor > n)
        return {true, "key variable out of range"};
    if (bytes[FieldAt(TitleBytes, n)] > TitleField)
        return {true, "title too long"};
    for (int v = 1; v <= n; ++v) {
        if (bytes[ListAt(CategoriesField, n, v)] > MaxCategories)
            return {true, "category count out of range"};
        if (bytes[ListAt(CodingsField, n, v)] > Preceding)
            return {true, "coding scheme out of range"};
    }

    contents.VariableCount = n;
    for (int v = 1; v <= n; ++v) {
        contents.VariableNames[v] = TextAt(bytes, NameAt(v));
        contents.CategoryCount[v] = bytes[ListAt(CategoriesField, n, v)];
        contents.ContrastKind[v] = bytes[ListAt(CodingsField, n, v)];
        for (int k = 1; k <= DictionaryCutpoints; ++k)
            contents.Cutpoints[v][k] = Real6ToFloat(&bytes[CutpointAt(n, k, v)]);
    }
    contents.TimeVariable = time;
    contents.CensorVariable = censor;
    contents.Title = TextAt(bytes, FieldAt(TitleBytes, n));
    return {true, nullptr};
}

// Splits the value into 1.f times a power of two and stores f in 39 bits. For 10 = 1.25 * 2^3 the
// exponent byte is 3 + 129 = 132 and the fraction 0.25 * 2^39 = 2^37, giving 84 00 00 00 00 20;
// for -10 the last byte is A0.
bool FloatToReal6(float value, uint8_t bytes[6])
{
    if (!std::isfinite(value))
        return false;
    const double magnitude = std::fabs(static_cast<double>(value));
    // 2^-128 gets exponent byte 1, the smallest that does not mean zero. Anything smaller,
    // negative zero included, is stored as plain zero.
    if (magnitude < std::ldexp(1.0, -128)) {
        std::memset(bytes, 0, 6);
        return true;
    }
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent); // [0.5, 1)
    const int biased = exponent - 1 + 129;
    // Reached from 2^127 upwards, where the exponent would no longer fit its byte.
    if (biased > 255)
        return false;
    // The cast loses nothing: a float has at most 23 fraction bits and 39 are kept. The result
    // stays below 2^39, which leaves bit 7 of byte 5 free for the sign.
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
    // Starts at the most significant byte, with the sign masked off so that it does not count as
    // fraction.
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
    Contents.VariableCount = VariableCount;
    for (int v = 1; v <= VariableCount; ++v) {
        Contents.VariableNames[v] = VariableNames[v];
        Contents.CategoryCount[v] = CategoryCount[v];
        Contents.ContrastKind[v] = ContrastKind[v];
        // Slot 10 of Cutpoints has no place in the file and is not saved.
        for (int k = 1; k <= DictionaryCutpoints; ++k)
            Contents.Cutpoints[v][k] = Cutpoints[v][k];
    }
    Contents.TimeVariable = TimeVariable;
    Contents.CensorVariable = CensorVariable;
    Contents.Title = Title;
    std::vector<uint8_t> bytes;
    int badVariable = 0;
    // The whole file is built in memory before anything is written, so a cut point that does not
    // fit leaves an existing file as it was.
    if (!BuildDictionary(Contents, bytes, badVariable)) {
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

// Returns false only when the name is left empty. A missing file is asked for again, while one
// that cannot be read, is no dictionary or is damaged ends the program.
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
    const DictionaryVerdict verdict = ParseDictionary(bytes.data(), bytes.size(), Contents);
    if (!verdict.IsDictionary) {
        Write("   That is not a dictionary file.");
        Beep();
        EndProgram(0);
    }
    if (verdict.Damage != nullptr)
        StopDamaged(verdict.Damage);

    const int n = Contents.VariableCount;
    // The program's state is touched only from here on, once the verdict is whole.
    VariableCount = static_cast<int16_t>(n);
    for (int v = 1; v <= n; ++v) {
        VariableNames[v] = Contents.VariableNames[v];
        CategoryCount[v] = Contents.CategoryCount[v];
        ContrastKind[v] = Contents.ContrastKind[v];
        for (int k = 1; k <= DictionaryCutpoints; ++k)
            Cutpoints[v][k] = Contents.Cutpoints[v][k];
        // Tells whatever was computed from this variable's design that it no longer holds, even if
        // the loaded values happen to be the same.
        ++DesignGeneration[v];
    }
    TimeVariable = static_cast<int16_t>(Contents.TimeVariable);
    CensorVariable = static_cast<int16_t>(Contents.CensorVariable);
    ++KeyVariablesGeneration;
    Title = Contents.Title;
    return true;
}
