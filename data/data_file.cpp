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

[[noreturn]] void StopReading()
{
    CloseDataFile();
    EndProgram(0);
}

[[noreturn]] void StopUnreadable(int y0)
{
    ConsoleGotoXY(1, y0);
    WriteLine();
    WriteLine("Error detected in reading file.");
    WriteLine("The file " + DataFileName + " cannot be read.");
    StopReading();
}

} // namespace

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
                EditLine(VariableNames[v], "", 8);
            }
            WriteLine();
            Write("Data Ok? (Y/N) ");
            if (ReadChoice("YN") == 'Y')
                break;
        }

        bool duplicate = false;
        for (int i = 1; i <= VariableCount && !duplicate; ++i)
            for (int j = i + 1; j <= VariableCount && !duplicate; ++j)
                if (VariableNames[i] == VariableNames[j]) {
                    WriteLine();
                    WriteLine("DUPLICATE VARIABLES: " + VariableNames[i]);
                    duplicate = true;
                }
        if (!duplicate)
            return;
    }
}

namespace {

// The records of the data in Input, into the RecordStore from record 1.
void ReadRecords(int y0)
{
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
                StopUnreadable(y0);
            CloseDataFile();
            // The row may still hold the end of the last answer: blank it.
            std::string line = std::to_string(RecordCount) + " records read";
            if (line.size() < ScreenColumns - 1)
                line.append(ScreenColumns - 1 - line.size(), ' ');
            ConsoleGotoXY(1, y0);
            Write(line);
            WriteLine();
            ConsoleRefresh();
            return;
        }
        ++k;
        if (tooLong || !ConvertValue(text, pending[k - 1])) {
            ConsoleGotoXY(1, y0);
            WriteLine();
            WriteLine("Error detected in reading file.");
            WriteLine("Only numeric data.");
            WriteLine("Record # " + std::to_string(RecordCount) + "  Variable # " + std::to_string(k));
            StopReading();
        }
        if (k == VariableCount) {
            if (RecordCount >= RecordCapacity) {
                ConsoleGotoXY(1, y0);
                WriteLine("PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED.");
                if (ReportIsOpen())
                    CloseReport();
                StopReading();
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

} // namespace

void ReadDataFile()
{
    const int y0 = ConsoleWhereY();
    if (OpenInputFile(DataFileName, Input.File) != 0) {
        WriteAt("Record# ", 64, 1);
        StopUnreadable(y0);
    }
    ReadRecords(y0);
}

void ReadDataBytes(std::string_view bytes)
{
    Input.File = nullptr;
    Input.Memory = bytes;
    ReadRecords(ConsoleWhereY());
}
