// Shared set-up of the tests that use the console: the scripted keyboard,
// an identity colour map and a cleared screen for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/platform.h"

// An extended key as the keyboard delivers it: 0, then the scan code.
inline std::string Ext(unsigned char scan)
{
    return std::string(1, '\0') + static_cast<char>(scan);
}

inline const std::string KHome = Ext(0x47), KLeft = Ext(0x4B), KRight = Ext(0x4D), KEnd = Ext(0x4F),
                         KIns = Ext(0x52), KDel = Ext(0x53);

// The scripted keyboard with no keys, an empty screen and the normal
// colour: what a test that reads the screen back starts from.
inline void StartFreshScreen()
{
    PlatformStartScripted("");
    ConsoleSetAttribute(NormalColour);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            PlatformStartScripted("");
            started = true;
        }
        for (int a = 0; a < 256; ++a)
            ColourMap[a] = static_cast<uint8_t>(a);
        ConsoleSetWindow(25);
        ConsoleSetAttribute(NormalColour);
        ConsoleClearScreen();
    }
    void TearDown() override { EXPECT_EQ(PlatformPendingKeys(), 0u) << "keys left unread"; }

    // Text of row `row` from `column` on, `width` characters.
    static std::string ScreenAt(int column, int row, int width)
    {
        return ScreenRowText(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width));
    }
};
