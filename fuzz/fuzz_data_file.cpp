// The data-file reader on arbitrary files.
//
// Input: one byte that shapes the data set, then the file's bytes. The byte
// gives the variable count (4 + byte % 8) and the record capacity
// (1 + 8 * (byte / 8)), so that small inputs reach the capacity stop too.
// A read that ends normally must have stored one record per complete group
// of values, counted here independently of the reader.
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/common/record_fixture.h"

namespace {

constexpr char DataName[] = "DATA.DAT";

bool IsSeparator(unsigned char c) { return c == '\r' || c == '\n' || c == ' '; }

// Values in the file as the format defines them: separated by carriage
// returns, line feeds and blanks, a comma ending the value before it or
// standing for an empty one; Ctrl-Z or the end of the file ends the data.
long CountValues(std::string_view file)
{
    std::size_t end = file.find('\x1A');
    if (end == std::string_view::npos)
        end = file.size();
    long values = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < end && IsSeparator(static_cast<unsigned char>(file[i])))
            ++i;
        if (i >= end)
            return values;
        ++values;
        if (file[i] == ',') {
            ++i;
            continue;
        }
        while (i < end && !IsSeparator(static_cast<unsigned char>(file[i])) && file[i] != ',')
            ++i;
        ++i; // the character that ended the value
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    ResetForNextInput();
    const int variables = 4 + data[0] % 8;
    const int capacity = 1 + 8 * (data[0] / 8);
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    WriteWholeFile(DataName, file);

    const std::vector<std::vector<float>> shape(1, std::vector<float>(static_cast<std::size_t>(variables), 0.0f));
    RecordFixture store(shape, capacity);
    RecordCount = 0;
    DataFileName = DataName;
    ConsoleGotoXY(1, 10);

    if (RunUntilStop([] { ReadDataFile(); })) {
        const long records = CountValues(file) / variables;
        FUZZ_CHECK(RecordCount == records);
        FUZZ_CHECK(RecordCount <= capacity);
    } else {
        FUZZ_CHECK(RecordCount <= capacity);
    }
    return 0;
}
