// The dictionary reader on arbitrary bytes.
//
// Input: the bytes of a dictionary file. The reader either names what is
// wrong with them or gives contents within the fields' limits, each field
// as decoded here from its place in the file; those contents written again
// must be a whole file of the size the layout gives, and read back
// unchanged.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

bool SameContents(const DictionaryContents& a, const DictionaryContents& b)
{
    if (a.VariableCount != b.VariableCount || a.TimeVariable != b.TimeVariable ||
        a.CensorVariable != b.CensorVariable || a.Title != b.Title)
        return false;
    for (int v = 1; v <= a.VariableCount; ++v) {
        if (a.VariableNames[v] != b.VariableNames[v] || a.CategoryCount[v] != b.CategoryCount[v] ||
            a.ContrastKind[v] != b.ContrastKind[v])
            return false;
        for (int k = 1; k <= DictionaryCutpoints; ++k)
            if (std::memcmp(&a.Cutpoints[v][k], &b.Cutpoints[v][k], sizeof(float)) != 0)
                return false;
    }
    return true;
}

void CheckLimits(const DictionaryContents& c)
{
    FUZZ_CHECK(c.VariableCount >= 4 && c.VariableCount <= MaxVariables);
    FUZZ_CHECK(c.TimeVariable >= 1 && c.TimeVariable <= c.VariableCount);
    FUZZ_CHECK(c.CensorVariable >= 1 && c.CensorVariable <= c.VariableCount);
    FUZZ_CHECK(c.Title.size() <= 80);
    for (int v = 1; v <= c.VariableCount; ++v) {
        FUZZ_CHECK(c.VariableNames[v].size() <= 8);
        FUZZ_CHECK(c.CategoryCount[v] <= MaxCategories);
        FUZZ_CHECK(c.ContrastKind[v] <= Preceding);
    }
}

// A Real6 value in single precision. The top of the Real6 range rounds to
// 2^127, which the format cannot hold: it stays just below, so that what
// loads saves again.
float SingleOfReal6(double value)
{
    const float largest = std::nextafter(std::ldexp(1.0f, 127), 0.0f);
    const float single = static_cast<float>(value);
    return std::fabs(single) > largest ? std::copysign(largest, single) : single;
}

// The fields at their places in the file, decoded here from the format's
// definition: what the reader must have given.
void CheckFields(const DictionaryContents& c, const uint8_t* file, std::size_t size)
{
    const int n = c.VariableCount;
    FUZZ_CHECK(size >= static_cast<std::size_t>(DictionaryFileSize(n)));
    FUZZ_CHECK(static_cast<int16_t>(file[17] | file[18] << 8) == n);
    for (int v = 1; v <= n; ++v) {
        const uint8_t* name = file + 19 + 9 * (v - 1);
        FUZZ_CHECK(c.VariableNames[v] == std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        FUZZ_CHECK(c.CategoryCount[v] == file[23 + 9 * n + 2 * (v - 1)]);
        FUZZ_CHECK(c.ContrastKind[v] == file[104 + 65 * n + 2 * (v - 1)]);
        for (int k = 1; k <= DictionaryCutpoints; ++k) {
            const uint8_t* real = file + 104 + 11 * n + 6 * ((k - 1) * n + (v - 1));
            double value = 0.0;
            if (real[0] != 0) {
                double fraction = real[5] & 0x7F;
                for (int i = 4; i >= 1; --i)
                    fraction = fraction * 256.0 + real[i];
                value = std::ldexp(1.0 + std::ldexp(fraction, -39), real[0] - 129);
                if (real[5] & 0x80)
                    value = -value;
            }
            FUZZ_CHECK(c.Cutpoints[v][k] == SingleOfReal6(value));
        }
    }
    FUZZ_CHECK(c.TimeVariable == static_cast<int16_t>(file[19 + 9 * n] | file[20 + 9 * n] << 8));
    FUZZ_CHECK(c.CensorVariable == static_cast<int16_t>(file[21 + 9 * n] | file[22 + 9 * n] << 8));
    const uint8_t* title = file + 23 + 11 * n;
    FUZZ_CHECK(c.Title == std::string(reinterpret_cast<const char*>(title + 1), title[0]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole(); // for the screen a failed check shows
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static DictionaryContents read, reread;
    const DictionaryVerdict verdict = ParseDictionary(data, size, read);
    if (!verdict.IsDictionary || verdict.Damage != nullptr)
        return 0;
    CheckLimits(read);
    CheckFields(read, data, size);

    std::vector<uint8_t> bytes;
    int badVariable = 0;
    FUZZ_CHECK(BuildDictionary(read, bytes, badVariable));
    FUZZ_CHECK(bytes.size() == static_cast<std::size_t>(DictionaryFileSize(read.VariableCount)));
    const DictionaryVerdict again = ParseDictionary(bytes.data(), bytes.size(), reread);
    FUZZ_CHECK(again.IsDictionary && again.Damage == nullptr);
    FUZZ_CHECK(SameContents(read, reread));
    return 0;
}
