#include "data/data_set.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "ui/main_menu.h"

int main()
{
    if (!PlatformStart())
        return 1;
    StartUp();
    if (!DataSetSetUp())
        MainMenu();
    else
        WriteStratumStop();
    ShutDown();
}
