// riskfit87 at registry size: the step-by-step pass on 140693 records.
#include "tests/estimation/registry_fit.h"

TEST_F(RegistrySession, LoadsSelectsCodesAndFitsAsR)
{
    ExpectTheSessionOfR();
}
