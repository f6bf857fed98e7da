// riskfit at registry size: the blocked pass on 140693 records; and the
// same file without --max-records, which stops at the original's limit.
#include <cstring>

#include "tests/estimation/registry_fit.h"

TEST_F(RegistrySession, LoadsSelectsCodesAndFitsAsR)
{
    ExpectTheSessionOfR();
}

// Without --max-records: the store holds 16000 records, the 16001st stops
// the load; 16000 of them load, and their last group of more than 70
// records (those withdrawn at entry) stops the program.
TEST_F(RegistrySession, WithoutTheOptionTheOriginalLimitsHold)
{
    const ReferenceCase c = ReadCase("registry");
    ASSERT_EQ(c.Names.size(), 12u) << "the fixture was not read whole";
    EXPECT_EXIT(
        {
            PlatformQueueKeys(StartKeys(c));
            DataSetSetUp();
        },
        ::testing::ExitedWithCode(0), "\nPROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\\.\n");

    {
        std::ifstream whole(Folder / "REGISTRY.DAT");
        std::ofstream head(Folder / "HEAD.DAT");
        std::string line;
        for (int r = 0; r < MaxRecords && std::getline(whole, line); ++r)
            head << line << "\n";
    }
    std::string keys = StartKeys(c);
    keys.replace(0, std::strlen("REGISTRY.DAT"), "HEAD.DAT");
    PlatformQueueKeys(keys);
    EXPECT_TRUE(DataSetSetUp());
    EXPECT_EQ(RecordCapacity, MaxRecords);
    EXPECT_EQ(RecordCount, MaxRecords);
    EXPECT_GT(EventGroups.Records[GroupCount], MaxStratumSize);
    EXPECT_NE(ScreenText().find("Stratum size too big! -- Max. value = 70\nProgram not executable"),
              std::string::npos)
        << ScreenText();
}
