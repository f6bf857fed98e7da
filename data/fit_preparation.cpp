// The fit preparation of the main menu and of batch mode: the records of
// the coming fit first, ordered and regrouped.
#include "data/data_set.h"
#include "ui/report.h"

int32_t PrepareFit()
{
    ShowWait(true);
    const int32_t savedRecordCount = RecordCount;
    if (ModelUsesMissingValues())
        RecordCount = CompleteCaseFilter();
    RegroupRecords(); // a large last group does not stop a fit
    ShowWait(false);
    return savedRecordCount;
}
