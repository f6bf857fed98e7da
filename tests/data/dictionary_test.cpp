/*
 * Checks the conversion between float and the six-byte Real6 form, and the dictionary file that
 * stores its cut points in that form. Most file tests go round a circle: globals are saved through
 * a scripted prompt, the bytes are compared or altered, and the file is loaded back into the
 * globals. ClearState comes between a save and a load, so that values left from before cannot pass
 * for loaded ones. With the four variables of the fixture a file has 372 bytes, and the tests use
 * that size as the sign of a complete save. Damaged files end the process and are tried in a child
 * process.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "model/model_terms.h"
#include "platform/platform.h"
#include "test_folder.h"

namespace {

// The screen without its row ends, for messages that wrap.
std::string Joined()
{
    std::string text;
    for (int row = 1; row <= 25; ++row)
        text += ScreenRowText(row);
    return text;
}

// Gives the six bytes in storage order as hexadecimal text. They start as EE, so a byte that the
// conversion leaves unwritten shows up in the comparison.
std::string Real6Bytes(float value)
{
    uint8_t bytes[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    if (!FloatToReal6(value, bytes))
        return "refused";
    char text[20];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

TEST(Real6, Bytes)
{
    EXPECT_EQ(Real6Bytes(0.0f), "00 00 00 00 00 00");
    EXPECT_EQ(Real6Bytes(-0.0f), "00 00 00 00 00 00");
    // The first byte is the power of two plus 129, and the last byte holds the sign in its top bit
    // above the highest fraction bits. 1.5 is 1.1 in binary with power 0: 81 first, and 40 last
    // for the half. The negative value adds 80 to that, giving C0.
    EXPECT_EQ(Real6Bytes(1.5f), "81 00 00 00 00 40");
    EXPECT_EQ(Real6Bytes(-1.5f), "81 00 00 00 00 C0");
    EXPECT_EQ(Real6Bytes(1.0f), "81 00 00 00 00 00");
    EXPECT_EQ(Real6Bytes(0.75f), "80 00 00 00 00 40");
    // The power -128 gives the first byte 1, the lowest in use, because a first byte of 0 stands
    // for zero.
    EXPECT_EQ(Real6Bytes(std::ldexp(1.0f, -128)), "01 00 00 00 00 00");
    EXPECT_EQ(Real6Bytes(std::ldexp(1.0f, -129)), "00 00 00 00 00 00"); // below the range: zero
    // The power 126 gives FF, the highest first byte. The 23 fraction bits of a float fill the
    // last three bytes, and the two bytes before them stay 0.
    EXPECT_EQ(Real6Bytes(std::nextafter(std::ldexp(1.0f, 127), 0.0f)), "FF 00 00 FF FF 7F");
    // The power 127 would need 256 in the first byte.
    EXPECT_EQ(Real6Bytes(std::ldexp(1.0f, 127)), "refused");
    EXPECT_EQ(Real6Bytes(-FLT_MAX), "refused");
    EXPECT_EQ(Real6Bytes(INFINITY), "refused");
    EXPECT_EQ(Real6Bytes(NAN), "refused");
}

TEST(Real6, RoundTripIsExact)
{
    // The fixed seed gives the same values on each run.
    std::mt19937 random(11);
    for (int i = 0; i < 100000; ++i) {
        // Random bit patterns, unlike random numbers, also bring up infinities, NaN and the tiny
        // denormal values.
        uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        uint8_t bytes[6];
        // NaN compares false with everything, so it has to be caught by isfinite and not by the
        // range check.
        if (!std::isfinite(value) || std::fabs(value) >= std::ldexp(1.0f, 127)) {
            ASSERT_FALSE(FloatToReal6(value, bytes));
            continue;
        }
        ASSERT_TRUE(FloatToReal6(value, bytes));
        // A float reaches down to 2^-149 but Real6 only to 2^-128, and what lies between is stored
        // as zero.
        const float expected = std::fabs(value) < std::ldexp(1.0f, -128) ? 0.0f : value;
        ASSERT_EQ(Real6ToFloat(bytes), expected) << value;
    }
}

// The top of the Real6 range is beyond single precision: it loads as the
// largest value the file can take back.
TEST(Real6, TopOfTheRangeLoadsAsTheLargestValueThatSaves)
{
    // Rounding the 39 one bits of the top fraction to the 23 of a float would give 2^127, which
    // FloatToReal6 refuses. The load has to stop one step lower.
    const float largest = std::nextafter(std::ldexp(1.0f, 127), 0.0f);
    const uint8_t top[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const uint8_t negativeTop[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Real6ToFloat(top), largest);
    EXPECT_EQ(Real6ToFloat(negativeTop), -largest);
    EXPECT_EQ(Real6Bytes(Real6ToFloat(top)), "FF 00 00 FF FF 7F");
    EXPECT_EQ(Real6Bytes(Real6ToFloat(negativeTop)), "FF 00 00 FF FF FF");
}

// Fills the globals with a small dictionary before each test. Save and Load each start a new
// script, so the screen checked afterwards belongs to the last call.
class DictionaryFile : public InTestFolder {
protected:
    void SetUp() override
    {
        InTestFolder::SetUp();
        VariableCount = 4;
        const char* names[] = {"", "ID", "TIME", "STATUS", "AGEGROUP"};
        for (int v = 1; v <= 4; ++v)
            VariableNames[v] = names[v];
        TimeVariable = 2;
        CensorVariable = 3;
        Title = "STANFORD HEART";
        // The tables are global and keep what an earlier test put there, and a save writes unused
        // entries too.
        for (int v = 1; v <= MaxVariables; ++v) {
            CategoryCount[v] = 0;
            ContrastKind[v] = 0;
            for (float& cut : Cutpoints[v])
                cut = 0.0f;
        }
        CategoryCount[4] = 3;
        ContrastKind[4] = Preceding;
        Cutpoints[4][1] = 40.5f;
        Cutpoints[4][2] = -1e-30f;
        // Variable 4 has three categories, so cut point 9 is not in use. It shows that all nine
        // places are stored, whatever the category count.
        Cutpoints[4][9] = 1.5f;
        CategoryCount[1] = 2;
        ContrastKind[1] = Baseline;
        Cutpoints[1][1] = 100.0f;
    }
    static void Save(const std::string& keys)
    {
        PlatformStartScripted(keys);
        SaveDictionary();
    }
    static bool Load(const std::string& keys)
    {
        PlatformStartScripted(keys);
        return LoadDictionary();
    }
    static void ClearState()
    {
        VariableCount = 0;
        for (std::string& name : VariableNames)
            name.clear();
        TimeVariable = CensorVariable = 0;
        Title.clear();
        for (int v = 1; v <= MaxVariables; ++v) {
            CategoryCount[v] = ContrastKind[v] = 0;
            for (float& cut : Cutpoints[v])
                cut = 0.0f;
        }
    }
};

TEST_F(DictionaryFile, SavesTheLayoutAndLoadsItBack)
{
    Save("TEST.DIC\r");
    EXPECT_EQ(DictionaryFileName, "TEST.DIC");
    const std::string bytes = ReadFile("TEST.DIC");
    // For n variables the size is 104 + 67n: 17 for the signature, 2 for the count, 9n for names,
    // 4 for the key variables, 2n for category counts, 81 for the title, 54n for cut points and 2n
    // for coding schemes. Four variables give 372.
    ASSERT_EQ(bytes.size(), 372u);
    EXPECT_EQ(bytes.substr(0, 17), "Dictionary file.\x1A");
    EXPECT_EQ(bytes.substr(17, 2), std::string("\x04\x00", 2));
    // A name takes nine bytes: its length, then eight characters filled up with zeros. The
    // explicit length of the string keeps those zeros in the comparison.
    EXPECT_EQ(bytes.substr(19, 9), std::string("\x02ID\0\0\0\0\0\0", 9));
    // The time and censoring variables, two bytes each with the low byte first.
    EXPECT_EQ(bytes.substr(55, 4), std::string("\x02\x00\x03\x00", 4));
    // CategoryCount list: each entry holds v and v + 1.
    EXPECT_EQ(bytes.substr(59, 8), std::string("\x02\x00\x00\x00\x00\x03\x03\x00", 8));
    EXPECT_EQ(bytes.substr(67, 15), "\x0eSTANFORD HEART");
    // Cut point 9 of variable 4, the last of the 36.
    EXPECT_EQ(bytes.substr(148 + 35 * 6, 6), std::string("\x81\0\0\0\0\x40", 6));
    EXPECT_EQ(bytes.substr(364, 8), std::string("\x01\x00\x00\x00\x00\x02\x02\x00", 8));

    ClearState();
    EXPECT_TRUE(Load("TEST.DIC\r"));
    EXPECT_EQ(VariableCount, 4);
    EXPECT_EQ(VariableNames[1], "ID");
    EXPECT_EQ(VariableNames[4], "AGEGROUP");
    EXPECT_EQ(TimeVariable, 2);
    EXPECT_EQ(CensorVariable, 3);
    EXPECT_EQ(Title, "STANFORD HEART");
    EXPECT_EQ(CategoryCount[1], 2);
    EXPECT_EQ(CategoryCount[4], 3);
    EXPECT_EQ(ContrastKind[1], Baseline);
    EXPECT_EQ(ContrastKind[4], Preceding);
    EXPECT_EQ(Cutpoints[1][1], 100.0f);
    EXPECT_EQ(Cutpoints[4][1], 40.5f);
    EXPECT_EQ(Cutpoints[4][2], -1e-30f);
    EXPECT_EQ(Cutpoints[4][9], 1.5f);
    EXPECT_EQ(DictionaryFileName, "TEST.DIC");
}

TEST_F(DictionaryFile, OverwriteAskedAndRefused)
{
    WriteFile("OLD.DIC", "old contents");
    Save("OLD.DIC\rN");
    EXPECT_EQ(ReadFile("OLD.DIC"), "old contents");
    // The name is kept even though the user refused to overwrite the file.
    EXPECT_EQ(DictionaryFileName, "OLD.DIC");
    EXPECT_NE(ScreenText().find("Enter name of file? OLD.DIC   File already exists. Overwrite? (Y/N) N"),
              std::string::npos);
    Save("OLD.DIC\rY");
    EXPECT_EQ(ReadFile("OLD.DIC").size(), 372u);
    Save("\r"); // nothing written
    // One entry in the folder, OLD.DIC, means that no working file was left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(DictionaryFile, NothingWrittenWhenACutPointDoesNotFit)
{
    WriteFile("OLD.DIC", "old contents");
    // The limit is 2^127, about 1.7e38. Variable 3 has no categories, so the check covers cut
    // points that are not in use.
    Cutpoints[3][5] = 3e38f;
    Save("OLD.DIC\rYx");
    EXPECT_EQ(ReadFile("OLD.DIC"), "old contents");
    EXPECT_NE(Joined().find("(Y/N) Y   Cut point of STATUS too large for the file; nothing saved."),
              std::string::npos)
        << ScreenText();
    // With a new name the save must fail before a file appears, not leave an empty one.
    Save("NEW.DIC\rx");
    EXPECT_FALSE(std::filesystem::exists("NEW.DIC"));
}

TEST_F(DictionaryFile, WriteFailureLeavesNoFile)
{
    // The folder NODIR does not exist, so the file cannot be created there.
    Save("NODIR/TEST.DIC\rx");
    EXPECT_NE(Joined().find("NODIR/TEST.DIC   The file could not be written; nothing saved."), std::string::npos)
        << ScreenText();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 0);
}

// A file the user may not write is not replaced, even though its folder
// would let a new file take its place: the save says so and changes nothing.
TEST_F(DictionaryFile, AWriteProtectedFileIsNotReplaced)
{
    WriteFile("OLD.DIC", "old contents");
    ASSERT_EQ(chmod("OLD.DIC", 0444), 0);
    Save("OLD.DIC\rYx");
    EXPECT_NE(Joined().find("(Y/N) Y   The file could not be written; nothing saved."), std::string::npos)
        << ScreenText();
    EXPECT_EQ(ReadFile("OLD.DIC"), "old contents");
    struct stat info {};
    ASSERT_EQ(stat("OLD.DIC", &info), 0);
    // The mask drops the file type from the mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(DictionaryFile, LoadedCutPointsSaveAgain)
{
    Save("GOOD.DIC\r");
    const std::string good = ReadFile("GOOD.DIC");
    ASSERT_EQ(good.size(), 372u);
    struct Case {
        const char* name;
        std::string stored; // cut point 1 of variable 2 in the file loaded
        std::string saved;  // the same cut point in the file saved after it
    };
    // The first five bytes of both extremes; the sixth holds the sign and the rest of the
    // fraction.
    const std::string top = "\xFF\xFF\xFF\xFF\xFF";
    const std::vector<Case> cases = {
        {"largest Real6", top + "\x7F", std::string("\xFF\0\0\xFF\xFF\x7F", 6)},
        {"largest negative Real6", top + "\xFF", std::string("\xFF\0\0\xFF\xFF\xFF", 6)},
        {"largest single below it", std::string("\xFF\0\0\xFF\xFF\x7F", 6), std::string("\xFF\0\0\xFF\xFF\x7F", 6)},
        {"smallest Real6", std::string("\x01\0\0\0\0\0", 6), std::string("\x01\0\0\0\0\0", 6)},
        {"1.5", std::string("\x81\0\0\0\0\x40", 6), std::string("\x81\0\0\0\0\x40", 6)},
        {"-0.75", std::string("\x80\0\0\0\0\xC0", 6), std::string("\x80\0\0\0\0\xC0", 6)},
        // Fraction bits beyond single precision are rounded off on loading.
        {"1 + 2^-39", std::string("\x81\x01\0\0\0\0", 6), std::string("\x81\0\0\0\0\0", 6)},
    };
    // The cut points start at 104 + 11n, which is 148 for four variables. Variable 2 is the second
    // entry of the first group, six bytes on, at 154.
    const std::size_t at = 104 + 11 * 4 + 6 * 1; // k = 1, v = 2
    for (const Case& c : cases) {
        std::string loaded = good;
        loaded.replace(at, 6, c.stored);
        WriteFile("IN.DIC", loaded);
        ClearState();
        ASSERT_TRUE(Load("IN.DIC\r")) << c.name;
        Save("OUT.DIC\r");
        // Apart from the six bytes of this cut point, the saved file must equal the good one, so a
        // load and a save change nothing else.
        std::string expected = good;
        expected.replace(at, 6, c.saved);
        EXPECT_EQ(ReadFile("OUT.DIC"), expected) << c.name;
        // If the file stayed, the next save would ask whether to overwrite it, and the script has
        // no answer to that.
        std::remove("OUT.DIC");
    }
}

TEST_F(DictionaryFile, SaveReplacesOnlyTheFileItself)
{
    // Through a link to the file it stands for, which keeps its permissions.
    std::filesystem::create_directory("shared");
    WriteFile("shared/real.dic", "old contents");
    ASSERT_EQ(chmod("shared/real.dic", 0604), 0);
    ASSERT_EQ(symlink("shared/real.dic", "LINK.DIC"), 0);
    Save("LINK.DIC\rY");
    // Moving a new file onto the name itself would have replaced the link and left the old
    // contents in the folder it points to.
    EXPECT_TRUE(std::filesystem::is_symlink("LINK.DIC"));
    EXPECT_EQ(ReadFile("shared/real.dic").size(), 372u);
    struct stat info {};
    ASSERT_EQ(stat("shared/real.dic", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    // What saves cut short left behind goes with the next save.
    for (const char* stale : {"TEST.DIC.$$$", "TEST.DIC.$0", "TEST.DIC.$1"})
        WriteFile(stale, "half");
    Save("TEST.DIC\r");
    EXPECT_EQ(ReadFile("TEST.DIC").size(), 372u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator("shared"))
        names.push_back("shared/" + entry.path().filename().string());
    // The order in which a directory is listed is not defined.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LINK.DIC", "TEST.DIC", "shared", "shared/real.dic"}));
}

TEST_F(DictionaryFile, SaveFindsTheFolderAndRefusesWhatIsNoFile)
{
    std::filesystem::create_directory("dicts");
    // Typed names turn to upper case, yet the existing folder is found under its lower-case name.
    // The new file itself gets the upper-case name.
    Save("dicts/new.dic\r");
    EXPECT_EQ(ReadFile("dicts/NEW.DIC").size(), 372u);

    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    // DICTS stands for the folder dicts made above, found again despite its case.
    for (const char* name : {"PIPE", "DICTS"}) {
        Save(std::string(name) + "\rx");
        EXPECT_NE(Joined().find(std::string(name) + "   Not a regular file; nothing saved."), std::string::npos)
            << ScreenText();
    }
    EXPECT_EQ(std::filesystem::status("PIPE").type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::is_directory("dicts"));
}

TEST_F(DictionaryFile, EnterAloneAndUnknownNames)
{
    EXPECT_FALSE(Load("\r"));
    EXPECT_EQ(DictionaryFileName, "");
    // An unknown name is asked for again, and the second Enter leaves the prompt without a file.
    EXPECT_FALSE(Load("NOSUCH.DIC\r\r"));
    EXPECT_NE(ScreenText().find("Name of dictionary file? ([ENTER] if none) NOSUCH.DIC   File not found."),
              std::string::npos);
}

// One way to spoil a good file: Bytes replaces what stands at Offset. When the file is cut
// instead, the length of Bytes is used and its contents are not.
struct Damage {
    const char* Name;
    int Offset; // -1: cut the file to Size bytes
    std::string Bytes;
    const char* Message;
};

TEST_F(DictionaryFile, DamagedFilesStopWithAMessage)
{
    Save("GOOD.DIC\r");
    const std::string good = ReadFile("GOOD.DIC");
    ASSERT_EQ(good.size(), 372u);
    // The offsets follow the layout: 28 is the length of the second name, 61 the category count of
    // variable 2, 366 its coding scheme. The title length 51 in hexadecimal is 81, one more than
    // fits. A count of 200 is in range but would need 13504 bytes, so that file counts as cut
    // short.
    const std::vector<Damage> cases = {
        {"not a dictionary", 0, "dictionary", "   That is not a dictionary file\\."},
        {"shorter than the signature", -1, std::string(10, 0), "   That is not a dictionary file\\."},
        {"no variable count", -1, std::string(18, 0), "damaged: it ends before its fields\\."},
        {"cut short", -1, std::string(371, 0), "damaged: it ends before its fields\\."},
        {"3 variables", 17, std::string("\x03\x00", 2), "damaged: variable count out of range\\."},
        {"201 variables", 17, std::string("\xC9\x00", 2), "damaged: variable count out of range\\."},
        {"negative count", 17, std::string("\xFF\xFF", 2), "damaged: variable count out of range\\."},
        {"200 variables in a short file", 17, std::string("\xC8\x00", 2), "damaged: it ends before its fields\\."},
        {"name too long", 19 + 9, "\x09", "damaged: variable name too long\\."},
        {"time variable 0", 55, std::string("\x00\x00", 2), "damaged: key variable out of range\\."},
        {"censor variable 5", 57, std::string("\x05\x00", 2), "damaged: key variable out of range\\."},
        {"title too long", 67, "\x51", "damaged: title too long\\."},
        {"10 categories", 61, "\x0A", "damaged: category count out of range\\."},
        {"coding scheme 3", 366, "\x03", "damaged: coding scheme out of range\\."},
    };
    for (const Damage& c : cases) {
        std::string bytes = good;
        if (c.Offset < 0)
            bytes = good.substr(0, c.Bytes.size());
        else
            bytes.replace(c.Offset, c.Bytes.size(), c.Bytes);
        WriteFile("BAD.DIC", bytes);
        EXPECT_EXIT(Load("BAD.DIC\r"), ::testing::ExitedWithCode(0), c.Message) << c.Name;
    }
    // A longer file is read up to its fields.
    WriteFile("LONG.DIC", good + std::string(20000, 'x'));
    ClearState();
    EXPECT_TRUE(Load("LONG.DIC\r"));
    EXPECT_EQ(VariableNames[4], "AGEGROUP");
}

// The reader alone: the contents of the bytes or what is wrong with them,
// and nothing of the program's state touched.
TEST_F(DictionaryFile, ParsingTouchesOnlyTheContents)
{
    Save("GOOD.DIC\r");
    const std::string good = ReadFile("GOOD.DIC");
    ClearState();
    // Differs from the 4 in the file, so a parser that wrote to the global would be noticed.
    VariableCount = 7;
    static DictionaryContents contents;
    const auto* bytes = reinterpret_cast<const uint8_t*>(good.data());
    const DictionaryVerdict whole = ParseDictionary(bytes, good.size(), contents);
    EXPECT_TRUE(whole.IsDictionary);
    EXPECT_EQ(whole.Damage, nullptr);
    EXPECT_EQ(contents.VariableCount, 4);
    EXPECT_EQ(contents.VariableNames[4], "AGEGROUP");
    EXPECT_EQ(VariableCount, 7);
    EXPECT_EQ(VariableNames[4], "");

    std::vector<uint8_t> again;
    int bad = 0;
    // Building from the parsed contents must give the same bytes, which shows that parsing loses
    // nothing this file holds.
    ASSERT_TRUE(BuildDictionary(contents, again, bad));
    EXPECT_EQ(std::string(again.begin(), again.end()), good);

    // Fewer bytes than the 17 of the signature are no dictionary at all, while a file one byte
    // short is a dictionary with damage.
    EXPECT_FALSE(ParseDictionary(bytes, 15, contents).IsDictionary);
    EXPECT_STREQ(ParseDictionary(bytes, good.size() - 1, contents).Damage, "it ends before its fields");
}

} // namespace
