// The title screen, the description of the variables and the reader of the
// free-format numeric data file.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

constexpr int InputBufferSize = 8192;
// The Record# counter reaches the terminal at most this often: a push per
// record would cost a good part of the load.
constexpr int CounterRefreshMilliseconds = 5;
constexpr int MaxTokenLength = 255;
constexpr int CtrlZ = 26;
constexpr int MaxNameLength = 8;

// The data, read through one buffer from the open file, or from bytes
// already in memory when there is no file. Ctrl-Z ends the data as the end
// of the file does; a read error is remembered for the caller.
struct DataInput {
    OpenFile* File = nullptr;
    std::string_view Memory; // what is left of the bytes in memory
    unsigned char Buffer[InputBufferSize];
    std::size_t Filled = 0;
    std::size_t Next = 0;
    bool Ended = false;
    bool Failed = false;

    int Peek()
    {
        if (Ended)
            return -1;
        if (Next == Filled) {
            if (File != nullptr)
                Failed = ReadFileBlock(File, Buffer, sizeof Buffer, Filled) != 0;
            else {
                Filled = Memory.copy(reinterpret_cast<char*>(Buffer), sizeof Buffer);
                Memory.remove_prefix(Filled);
            }
            Next = 0;
            if (Filled == 0) {
                Ended = true;
                return -1;
            }
        }
        if (Buffer[Next] == CtrlZ) {
            Ended = true;
            return -1;
        }
        return Buffer[Next];
    }
    int Get()
    {
        const int c = Peek();
        if (c >= 0)
            ++Next;
        return c;
    }
};

DataInput Input;

bool IsSeparator(int c) { return c == '\r' || c == '\n' || c == ' '; }

// One value's text; false when the data end before another value. A text
// longer than its field is returned as it stands cut, which never converts.
bool ReadToken(DataInput& input, std::string& text, bool& tooLong)
{
    text.clear();
    tooLong = false;
    int c = input.Get();
    while (c >= 0 && IsSeparator(c))
        c = input.Get();
    if (c < 0)
        return false;
    if (c == ',')
        return true;
    while (c >= 0 && !IsSeparator(c) && c != ',') {
        if (static_cast<int>(text.size()) < MaxTokenLength)
            text.push_back(static_cast<char>(c));
        else
            tooLong = true;
        c = input.Get();
    }
    return true;
}

// A value of the file: a decimal number, with a point alone at either end
// read as if a 0 stood there.
bool ConvertValue(std::string text, float& value)
{
    if (!text.empty() && text.front() == '.')
        text.insert(0, "0");
    if (!text.empty() && text.back() == '.')
        text.push_back('0');
    return SingleFromText(text, value);
}

void CloseDataFile()
{
    if (Input.File != nullptr)
        CloseFile(Input.File);
    Input.File = nullptr;
    Input.Memory = {};
}

DataReadStatus UnreadableStatus()
{
    CloseDataFile();
    DataReadStatus status;
    status.Outcome = DataUnreadable;
    status.Message = "\nError detected in reading file.\nThe file " + DataFileName + " cannot be read.\n";
    status.RecordsStored = RecordCount;
    return status;
}

// A line of the list: at most 8 characters, each one the line editor takes.
const char* NameFault(const std::string& name)
{
    if (static_cast<int>(name.size()) > MaxNameLength)
        return " LONGER THAN 8 CHARACTERS";
    for (const char c : name)
        if (c < 32 || c > 126)
            return " NOT PRINTABLE";
    return nullptr;
}

} // namespace

VariableListStatus ReadVariableList(std::string_view text)
{
    static std::string names[MaxVariables + 1];
    int count = 0;
    VariableListStatus status;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (++count > MaxVariables)
            break;
        std::string& name = names[count];
        name.assign(line);
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (const char* fault = NameFault(name)) {
            status.Message = "\nNAME OF VARIABLE " + std::to_string(count) + fault + "\n";
            return status;
        }
    }
    if (count < 4 || count > MaxVariables) {
        status.Message = "\nNUMBER OF VARIABLES NOT 4 TO " + std::to_string(MaxVariables) + "\n";
        return status;
    }
    for (int i = 1; i <= count; ++i)
        for (int j = i + 1; j <= count; ++j)
            if (names[i] == names[j]) {
                status.Message = "\nDUPLICATE VARIABLES: " + names[i] + "\n";
                return status;
            }
    VariableCount = static_cast<int16_t>(count);
    for (int v = 1; v <= count; ++v)
        VariableNames[v] = names[v];
    status.Accepted = true;
    return status;
}

void DataDescriptionDialogue()
{
    for (;;) {
        for (std::string& name : VariableNames)
            name.clear();
        ShowTitleBox();
        WriteLine();
        WriteLine("MULTIVARIATE SURVIVAL DATA ANALYSIS");
        WriteLine();
        WriteLine("Proportional hazards (Cox) regression for censored survival data");
        WriteLine("Partial likelihood by Newton-Raphson, ties by Breslow's approximation");
        WriteLine("Version 1.0");
        WriteLine();
        WriteLine("Available memory is " + std::to_string(FreeMemoryBytes()) + " bytes.");

        for (;;) {
            WriteLine();
            Write("Enter name of file? ");
            DataFileName.clear();
            EditLine(DataFileName, "", 45);
            if (FileExists(DataFileName))
                break;
            Write("   File not found.");
            Beep();
            if (DataFileName.empty())
                EndProgram(0);
        }

        if (LoadDictionary())
            return;

        for (;;) {
            int16_t count = 0;
            do {
                WriteLine();
                Write("How many variables in file? ");
                count = ReadInteger(0, 0, 0);
            } while (count < 4 || count > MaxVariables);
            VariableCount = count;
            for (int v = 1; v <= VariableCount; ++v) {
                WriteLine();
                Write("Name for variable " + IntegerText(v, 4) + "? ");
                EditLine(VariableNames[v], "", MaxNameLength);
            }
            WriteLine();
            Write("Data Ok? (Y/N) ");
            if (ReadChoice("YN") == 'Y')
                break;
        }

        std::string list;
        for (int v = 1; v <= VariableCount; ++v)
            list += VariableNames[v] + "\n";
        const VariableListStatus status = ReadVariableList(list);
        if (status.Accepted)
            return;
        Write(status.Message);
    }
}

namespace {

// The records of the data in Input, into the RecordStore from record 1.
DataReadStatus ReadRecords()
{
    const int y0 = ConsoleWhereY();
    RecordCount = 0;
    ++RecordsGeneration; // new values in the store
    int k = 0;
    WriteAt("Record# ", 64, 1);
    Input.Filled = Input.Next = 0;
    Input.Ended = Input.Failed = false;

    static float pending[MaxVariables];
    std::string text;
    bool tooLong = false;
    for (;;) {
        if (!ReadToken(Input, text, tooLong)) {
            if (Input.Failed)
                return UnreadableStatus();
            CloseDataFile();
            // The row may still hold the end of the last answer: blank it.
            std::string line = std::to_string(RecordCount) + " records read";
            if (line.size() < ScreenColumns - 1)
                line.append(ScreenColumns - 1 - line.size(), ' ');
            ConsoleGotoXY(1, y0);
            Write(line);
            WriteLine();
            ConsoleRefresh();
            DataReadStatus status;
            status.RecordsStored = RecordCount;
            return status;
        }
        ++k;
        if (tooLong || !ConvertValue(text, pending[k - 1])) {
            CloseDataFile();
            DataReadStatus status;
            status.Outcome = DataBadValue;
            status.Message = "\nError detected in reading file.\nOnly numeric data.\nRecord # "
                + std::to_string(RecordCount) + "  Variable # " + std::to_string(k) + "\n";
            status.RecordsStored = RecordCount;
            status.Variable = k;
            return status;
        }
        if (k == VariableCount) {
            if (RecordCount >= RecordCapacity) {
                CloseDataFile();
                DataReadStatus status;
                status.Outcome = DataStoreFull;
                status.Message = "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED.\n";
                status.RecordsStored = RecordCount;
                return status;
            }
            ++RecordCount;
            if (RecordStore[RecordCount] == nullptr) // a store of --max-records: slot r after slot 1
                RecordStore[RecordCount] = RecordStore[1] + static_cast<int64_t>(RecordCount - 1) * VariableCount;
            float* record = RecordStore[RecordCount];
            for (int v = 0; v < VariableCount; ++v)
                record[v] = pending[v];
            k = 0;
            // A count of more than 9 digits moves left, so that it ends in column 80.
            const std::string counter = IntegerText(RecordCount, 5);
            WriteAt(counter, std::min(72, ScreenColumns + 1 - static_cast<int>(counter.size())), 1);
            ConsoleRefreshEvery(CounterRefreshMilliseconds);
        }
    }
}

// A refused reading shown at the row where it began; the program ends.
void StopWhenRefused(const DataReadStatus& status, int y0)
{
    if (status.Outcome == DataComplete)
        return;
    ConsoleGotoXY(1, y0);
    Write(status.Message);
    if (status.Outcome == DataStoreFull && ReportIsOpen())
        CloseReport();
    EndProgram(0);
}

} // namespace

DataReadStatus ReadRecordsFromFile()
{
    if (OpenInputFile(DataFileName, Input.File) != 0) {
        RecordCount = 0; // none read from this file
        ++RecordsGeneration;
        WriteAt("Record# ", 64, 1);
        return UnreadableStatus();
    }
    return ReadRecords();
}

DataReadStatus ReadRecordsFromBytes(std::string_view bytes)
{
    Input.File = nullptr;
    Input.Memory = bytes;
    return ReadRecords();
}

void ReadDataFile()
{
    const int y0 = ConsoleWhereY();
    StopWhenRefused(ReadRecordsFromFile(), y0);
}

void ReadDataBytes(std::string_view bytes)
{
    const int y0 = ConsoleWhereY();
    StopWhenRefused(ReadRecordsFromBytes(bytes), y0);
}
