#include "platform/platform.h"
#include "startup/startup.h"
#include "ui/main_menu.h"

int main()
{
    if (!PlatformStart())
        return 1;
    StartUp();
    if (!DataSetSetUp()) // a failed stratum check has written its stop message
        MainMenu();
    ShutDown();
}
