// Batch mode: the full-screen marking menu of the variables, and one fitted
// model per marked main effect, alone or followed by the marked control
// variables.
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"

namespace {

constexpr int KeyUp = 200;
constexpr int KeyDown = 208;
constexpr int KeySpace = 32;
constexpr int EntriesPerLine = 8;
constexpr int EntryWidth = 10;
constexpr int FirstGridRow = 7;
constexpr int QuestionRow = 24;
// With more grid lines than leave room for the help lines above the
// question, the grid scrolls in a window of this many lines.
constexpr int WindowLines = 11;
constexpr int ScrollHelpRow = 21;
constexpr int ScrollNoteRow = 19;
constexpr uint8_t PointerColour = NormalColour | 0x20; // on background 2, green

std::string Entries[MaxVariables + 1];
int TopLine = 0; // first grid line (from 0) shown in the window

int EntryLine(int entry) { return (entry - 1) / EntriesPerLine; }
int EntryColumn(int entry) { return (entry - 1) % EntriesPerLine * EntryWidth + 1; }
int GridLines() { return (VariableCount + EntriesPerLine - 1) / EntriesPerLine; }

// The line a further entry would go on, from 0: the last grid line, or the
// one after it when that line is full.
int FurtherEntryLine() { return VariableCount / EntriesPerLine; }

// The grid as it stands when the help lines fit above the question.
bool GridFits() { return FirstGridRow + FurtherEntryLine() + 4 + 2 < QuestionRow; }

void ShowEntry(int entry, bool pointer)
{
    const int line = EntryLine(entry);
    if (line < TopLine || line >= TopLine + (GridFits() ? GridLines() : WindowLines))
        return;
    SetColour(pointer ? PointerColour : NormalColour);
    WriteAt(Entries[entry], EntryColumn(entry), FirstGridRow + line - TopLine);
    SetColour(NormalColour);
}

void ShowGrid()
{
    const int lines = GridFits() ? GridLines() : WindowLines;
    for (int row = 0; row < lines; ++row)
        WriteAt(std::string(ScreenColumns - 1, ' '), 1, FirstGridRow + row);
    for (int entry = 1; entry <= VariableCount; ++entry)
        ShowEntry(entry, false);
    if (!GridFits()) {
        const int first = TopLine * EntriesPerLine + 1;
        int last = (TopLine + WindowLines) * EntriesPerLine;
        if (last > VariableCount)
            last = VariableCount;
        WriteAt(std::string(ScreenColumns - 1, ' '), 1, ScrollNoteRow);
        WriteAt("Variables " + IntegerText(first) + " to " + IntegerText(last) + " of " +
                    IntegerText(VariableCount) + ".",
                1, ScrollNoteRow);
    }
}

// Moves the window so that the pointer's line is in it.
void ScrollTo(int entry)
{
    if (GridFits())
        return;
    const int line = EntryLine(entry);
    const int top = line < TopLine ? line : line >= TopLine + WindowLines ? line - WindowLines + 1 : TopLine;
    if (top != TopLine) {
        TopLine = top;
        ShowGrid();
    }
}

void ShowMenu(const char* title)
{
    ShowTitleBox();
    Write(title);
    Write("\n");
    TopLine = 0;
    ShowGrid();
    const int helpRow = GridFits() ? FirstGridRow + FurtherEntryLine() + 4 : ScrollHelpRow;
    WriteAt("Use <RIGHT> or <LEFT> or <UP> or <DOWN> to move the menu pointer.", 1, helpRow);
    WriteAt("    <SPACE> turns mark on and off variable.", 1, helpRow + 1);
    WriteAt("    <ESC> exit after marking variables.", 1, helpRow + 2);
}

// The entry the key moves the pointer to; the same entry (after a beep)
// at an edge of the grid.
int MovedPointer(int entry, int key)
{
    int target = entry;
    switch (key) {
    case KeyUp: target = EntryLine(entry) == 0 ? 0 : entry - EntriesPerLine; break;
    case KeyDown: target = entry + EntriesPerLine > VariableCount ? 0 : entry + EntriesPerLine; break;
    case KeyLeft: target = entry - 1; break;
    case KeyRight: target = entry == VariableCount ? 0 : entry + 1; break;
    default: return entry;
    }
    if (target < 1) {
        Beep();
        return entry;
    }
    return target;
}

void ToggleMark(int entry)
{
    if (entry == TimeVariable || entry == CensorVariable) {
        Beep();
        return;
    }
    Entries[entry][1] = Entries[entry][1] == '#' ? ' ' : '#';
}

// A model of more terms or parameters than the tables hold: its terms and
// the refusal in the report, nothing fitted.
void RefuseModel(const ModelTerm* terms, int count)
{
    NewReportPage();
    ReportWrite("\n\n");
    ReportWrite(TermListText(terms, count));
    ReportWrite("\n\n");
    ReportWrite("NUMBER OF PARAMETERS IS GT " + IntegerText(MaxParameters));
    ReportWrite("\n");
    if (DestinationIsConsole()) {
        Beep();
        WaitKey();
    }
}

} // namespace

void MarkVariables(const char* title, uint8_t* marks)
{
    std::memset(marks, 0, MaxVariables + 1);
    for (int v = 1; v <= VariableCount; ++v) {
        Entries[v] = "  " + VariableNames[v].substr(0, 8);
        Entries[v].resize(EntryWidth, ' ');
    }
    if (VariableCount < 1)
        return;
    for (;;) {
        ShowMenu(title);
        int pointer = 1;
        ShowEntry(pointer, true);
        for (int key = ReadKeyCode(); key != KeyEsc; key = ReadKeyCode()) {
            if (key == KeySpace) {
                ToggleMark(pointer);
                ShowEntry(pointer, true);
                continue;
            }
            const int moved = MovedPointer(pointer, key);
            if (moved == pointer)
                continue;
            ShowEntry(pointer, false);
            pointer = moved;
            ScrollTo(pointer);
            ShowEntry(pointer, true);
        }
        ConsoleGotoXY(1, QuestionRow);
        Write("Data OK? (Y/N) ");
        if (ReadChoice("YN") == 'Y')
            break;
    }
    for (int v = 1; v <= VariableCount; ++v)
        marks[v] = Entries[v][1] == '#' ? 1 : 0;
}

void FitBatchModel()
{
    ClassifyTerms();
    ParameterLayout.ParameterCount = CountParameters();
    if (ParameterLayout.ParameterCount > MaxParameters) {
        RefuseModel(TermTable.Terms, TermTable.TermCount);
        return;
    }
    LayOutParameters();
    const int32_t savedRecordCount = PrepareFit();
    FitModel(DestinationIsConsole());
    RecordCount = savedRecordCount;
}

void RunBatchMode()
{
    static uint8_t mainEffects[MaxVariables + 1];
    static uint8_t controls[MaxVariables + 1];
    TermTable.AddingTerms = 0;
    MarkVariables("DEFINE INDIVIDUAL MAIN EFFECTS.", mainEffects);
    bool any = false;
    for (int v = 1; v <= VariableCount; ++v)
        any = any || mainEffects[v] != 0;
    if (!any)
        return;
    MarkVariables("DEFINE CONTROL VARIABLES.", controls);

    static ModelTerm terms[MaxVariables + 1];
    for (int j = 1; j <= VariableCount; ++j) {
        if (mainEffects[j] == 0)
            continue;
        int count = 1;
        terms[1] = ModelTerm{static_cast<uint8_t>(j), 0, Continuous};
        for (int v = 1; v <= VariableCount; ++v)
            if (controls[v] != 0 && v != j)
                terms[++count] = ModelTerm{static_cast<uint8_t>(v), 0, Continuous};
        for (int t = 1; t <= MaxTerms; ++t)
            TermTable.Terms[t] = ModelTerm{0, 0, 0};
        if (count > MaxTerms) {
            // The TermTable cannot hold it: refused as too many parameters.
            TermTable.TermCount = 0;
            RefuseModel(terms, count);
            continue;
        }
        for (int t = 1; t <= count; ++t)
            TermTable.Terms[t] = terms[t];
        TermTable.TermCount = static_cast<int16_t>(count);
        FitBatchModel();
    }
}
