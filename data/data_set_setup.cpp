// The loading sequence of a data set, at start and from the main menu.
#include <string>

#include "console/console.h"
#include "console/report.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

constexpr int StopRow = 25;

} // namespace

bool DataSetSetUp()
{
    DataDescriptionDialogue();
    AllocateRecordStore();
    ReadDataFile();
    AskTimeVariable();
    AskCensorVariable();
    ChooseOutputDestination();
    WriteLine();
    ShowWait(true);
    CheckNegativeTimes();
    // Needs the time and censor variables asked for above. The result is held rather than returned
    // at once, so that ShowWait(false) runs before the stop message is written; the caller gets
    // true and has to act on it.
    const bool stratum = RegroupRecords();
    ShowWait(false);
    if (stratum)
        WriteStratumStop();
    return stratum;
}

void WriteStratumStop()
{
    ConsoleGotoXY(1, StopRow);
    WriteLine();
    WriteLine("Stratum size too big! -- Max. value = " + std::to_string(MaxStratumSize));
    WriteLine("Program not executable");
    WriteLine();
}
