// The variable list of the data description on arbitrary text, against a
// second reading of the list written here from its definition.
//
// Input: the text, one name a line. The list must be taken exactly when it
// holds 4 to 200 names of at most 8 printable characters, never the same
// twice after upper-casing, and then set the variable count and the names;
// a refused list must leave both as they were and say why, a duplicate
// naming the first pair's name.
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

constexpr char Untouched[] = "UNTOUCHED";

// The lines: each ends at a line feed, which is no part of it, nor is a
// carriage return just before that; a last line without its line feed
// counts when it is not empty.
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) {
        if (line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool Printable(const std::string& name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            return false;
    return true;
}

std::string Upper(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// True when the list is taken; else the reason in a few words.
bool ReferenceList(const std::vector<std::string>& names, std::string& reason)
{
    for (std::size_t v = 0; v < names.size() && v < MaxVariables; ++v)
        if (names[v].size() > 8 || !Printable(names[v])) {
            reason = "NAME OF VARIABLE " + std::to_string(v + 1);
            return false;
        }
    if (names.size() < 4 || names.size() > MaxVariables) {
        reason = "NUMBER OF VARIABLES";
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i] == names[j]) {
                reason = "DUPLICATE VARIABLES: " + names[i] + "\n";
                return false;
            }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    VariableCount = 0;
    for (int v = 1; v <= MaxVariables; ++v)
        VariableNames[v] = Untouched;
    const VariableListStatus status = ReadVariableList(text);

    std::vector<std::string> names = Lines(text);
    for (std::string& name : names)
        name = Upper(name);
    std::string reason;
    const bool taken = ReferenceList(names, reason);
    FUZZ_CHECK(status.Accepted == taken);
    if (!taken) {
        FUZZ_CHECK(status.Message.compare(0, reason.size() + 1, "\n" + reason) == 0);
        FUZZ_CHECK(status.Message.back() == '\n');
        FUZZ_CHECK(VariableCount == 0);
        for (int v = 1; v <= MaxVariables; ++v)
            FUZZ_CHECK(VariableNames[v] == Untouched);
        return 0;
    }
    FUZZ_CHECK(status.Message.empty());
    FUZZ_CHECK(VariableCount == static_cast<int>(names.size()));
    for (int v = 1; v <= VariableCount; ++v)
        FUZZ_CHECK(VariableNames[v] == names[static_cast<std::size_t>(v - 1)]);
    for (int v = VariableCount + 1; v <= MaxVariables; ++v)
        FUZZ_CHECK(VariableNames[v] == Untouched);
    return 0;
}
