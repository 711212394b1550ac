// The `--input` file reader, its replay through the input object, and the key-name table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "input/KeyNames.h"
#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"

namespace solvane {
namespace {

using A = CScriptedInput::ACTION;

// The text exercises comments, blank lines, CRLF, tabs and runs of spaces, signed numbers, a
// two-word key name and a last line with no newline. Events come out sorted by frame and in file
// order within a frame, so the "1 move" written second is the first event.
TEST(ScriptedInput, ReadsEveryEventKindInPlayOrder) {
    const std::string text =
        "# a comment, then a blank line\n"
        "\n"
        "3 click 100 50\r\n"
        "  1\tmove -5  +7  \n"
        "4 key return\n"
        "5 keydown Left Shift\n"
        "5 keyup Left Shift\n"
        "4 rclick 0 0\n"
        "9 wheel +1\n"
        "9 wheel -1\n"
        "10 press 20 30\n"
        "12 release 40 30";
    CScriptedInput s;
    std::string error;
    // parse returns false on success and true on failure, with the message in `error`.
    ASSERT_FALSE(s.parse(text, error)) << error;
    struct TWant {
        uint32_t frame;
        A action;
        int code, x, y;
    };
    // The "4 rclick" line is written after both frame 5 lines, yet its events land with frame 4. A
    // click becomes a move and a down in its frame, then an up in the next. "key" releases the
    // next frame too, which is why frame 5 starts with the up of code 13.
    const std::vector<TWant> want = {
        {1, A::ACTION_MOVE, 0, -5, 7},
        {3, A::ACTION_MOVE, 0, 100, 50},
        {3, A::ACTION_KEY_DOWN, 1, 100, 50},
        {4, A::ACTION_KEY_UP, 1, 100, 50},  // the click's release comes before frame 4's own lines
        {4, A::ACTION_KEY_DOWN, 13, 0, 0},
        {4, A::ACTION_MOVE, 0, 0, 0},
        {4, A::ACTION_KEY_DOWN, 2, 0, 0},
        {5, A::ACTION_KEY_UP, 13, 0, 0},
        {5, A::ACTION_KEY_UP, 2, 0, 0},
        {5, A::ACTION_KEY_DOWN, 160, 0, 0},
        {5, A::ACTION_KEY_UP, 160, 0, 0},
        {9, A::ACTION_WHEEL, 0, 1, 0},
        {9, A::ACTION_WHEEL, 0, -1, 0},
        {10, A::ACTION_MOVE, 0, 20, 30},  // a press holds the button until its release
        {10, A::ACTION_KEY_DOWN, 1, 20, 30},
        {12, A::ACTION_MOVE, 0, 40, 30},
        {12, A::ACTION_KEY_UP, 1, 40, 30},
    };
    ASSERT_EQ(s.events().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& e = s.events()[i];
        EXPECT_EQ(e.frame, want[i].frame) << i;
        EXPECT_EQ(e.action, want[i].action) << i;
        EXPECT_EQ(e.code, want[i].code) << i;
        EXPECT_EQ(e.x, want[i].x) << i;
        EXPECT_EQ(e.y, want[i].y) << i;
    }
}

TEST(ScriptedInput, BadLineIsReportedWithItsNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0 click 1 2", "bad frame number \"0\""},
        {"100000001 click 1 2", "bad frame number"},
        {"-3 click 1 2", "bad frame number"},
        {"abc click 1 2", "bad frame number"},
        {"99999999999999999999999 move 1 2", "bad frame number"},
        {"5", "an event must follow"},
        {"5 klick 1 2", "unknown event \"klick\""},
        {"5 Click 1 2", "unknown event"},
        {"5 click 1", "\"click\" takes X and Y"},
        {"5 rclick 1 2 3", "\"rclick\" takes X and Y"},
        {"5 press 1", "\"press\" takes X and Y"},
        {"5 move 1.5 2", "bad coordinate \"1.5\""},
        {"5 move 1 100001", "bad coordinate \"100001\""},
        {"5 move 1 -", "bad coordinate"},
        {"5 key", "\"key\" takes a key name"},
        {"5 keydown   ", "\"keydown\" takes a key name"},
        {"5 keyup Hyper", "unknown key name \"Hyper\""},
        {"5 key Left  Shift", "unknown key name"},
        {"5 wheel 2", "\"wheel\" takes +1 or -1"},
        {"5 wheel 0", "\"wheel\" takes"},
        {"5 wheel", "\"wheel\" takes"},
        {"5 wheel +1 +1", "\"wheel\" takes"},
        {"5 move 1 2" + std::string(CScriptedInput::MAX_LINE, ' '), "longer than 256 bytes"},
    };
    for (const auto& [line, message] : cases) {
        CScriptedInput s;
        std::string error;
        EXPECT_TRUE(s.parse("1 move 0 0\n\n" + line + "\n4 click 1 1\n", error)) << line;
        // rfind at position 0 only matches a prefix, so the message must begin with the line
        // number.
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << line << " -> " << error;
        EXPECT_NE(error.find(message), std::string::npos) << line << " -> " << error;
        EXPECT_TRUE(s.events().empty()) << line;
    }
}

TEST(ScriptedInput, LoadReportsMissingAndOversizedFiles) {
    CScriptedInput s;
    std::string error;
    EXPECT_TRUE(s.load("/nonexistent/input.txt", error));
    EXPECT_NE(error.find("/nonexistent/input.txt"), std::string::npos);
    // A directory path also fails to load.
    EXPECT_TRUE(s.load(::testing::TempDir(), error)) << "a folder is not an input file";

    const std::string path = ::testing::TempDir() + "solvane_scripted_input.txt";
    {
        // Binary mode writes the bytes exactly as given, with no newline translation.
        std::ofstream out(path, std::ios::binary);
        out << "2 key Space\n";
    }
    ASSERT_FALSE(s.load(path, error)) << error;
    // One "key" line gives two events, a press and its release.
    EXPECT_EQ(s.events().size(), 2u);
    {
        std::ofstream out(path, std::ios::binary);
        // The file holds only blank lines, so the failure comes from its size alone.
        out << std::string(CScriptedInput::MAX_FILE + 1, '\n');
    }
    EXPECT_TRUE(s.load(path, error));
    EXPECT_NE(error.find("larger than"), std::string::npos);
    std::remove(path.c_str());
}

TEST(ScriptedInput, ReplayPressesAtTheFrameAndReleasesAtTheNext) {
    CScriptedInput script;
    std::string error;
    ASSERT_FALSE(
        script.parse("2 click 100 50\n"
                     "4 key Return\n"
                     "5 keydown Left Shift\n"
                     "7 keyup Left Shift\n"
                     "8 wheel -1\n",
                     error))
        << error;
    CScriptedInputDevice dev(script);
    CSolvaneInput in(dev);
    // Mouse points stay in the script's coordinates (100, 50), while the window point is 100 / 2 +
    // 10 = 60.
    in.setScale(2.0f);  // a window at half the logical size, placed at (10, 20)
    in.setOffsets(10, 20);
    struct TFrame {
        int left, enter, shift, leftShift;
        bool wheelDown;
    };
    // A press shows 1 in its frame, 2 while held and 4 in the release frame. The shift column,
    // which is not side-specific, follows the left shift, and the wheel pushes only in its own
    // frame.
    const std::vector<TFrame> frames = {
        {0, 0, 0, 0, false},  // 1
        {1, 0, 0, 0, false},  // 2: click
        {4, 0, 0, 0, false},  // 3: its release
        {0, 1, 0, 0, false},  // 4: key Return
        {0, 4, 1, 1, false},  // 5
        {0, 0, 2, 2, false},  // 6
        {0, 0, 4, 4, false},  // 7
        {0, 0, 0, 0, true},   // 8
        {0, 0, 0, 0, false},  // 9
    };
    for (uint32_t k = 1; k <= frames.size(); ++k) {
        const TFrame& f = frames[k - 1];
        // The device is given frame k's events before the update samples them. Update times step
        // by 1000 / 60 in integer math, so frame 1 is at 10016.
        dev.beginFrame(k, in);
        in.update(10000 + k * 1000 / 60);
        EXPECT_EQ(in.state(1), f.left) << "frame " << k;
        EXPECT_EQ(in.state(13), f.enter) << "frame " << k;
        EXPECT_EQ(in.state(16), f.shift) << "frame " << k;
        EXPECT_EQ(in.state(160), f.leftShift) << "frame " << k;
        EXPECT_EQ(in.isPushed(137), f.wheelDown) << "frame " << k;
        if (k == 2) {
            EXPECT_TRUE(in.isDecided(1));
            EXPECT_FLOAT_EQ(in.getMousePoint().x, 100);
            EXPECT_FLOAT_EQ(in.getMousePoint().y, 50);
            EXPECT_EQ(in.getWindowMousePoint().x, 60);
        }
    }

    // A click outside the client area is seen by the device but not by the queries.
    CScriptedInput outside;
    ASSERT_FALSE(outside.parse("1 click 700 10\n", error));
    CScriptedInputDevice dev2(outside);
    // With a 640 px wide client, x 700 lies outside it.
    dev2.setClientSize(640, 480);
    CSolvaneInput in2(dev2);
    dev2.beginFrame(1, in2);
    in2.update(0);
    EXPECT_EQ(in2.state(1), CInputBase::STATE_PUSHED);
    EXPECT_FALSE(in2.isDecided(1));
}

TEST(KeyNames, EveryNameIsSpelledAsSdlSpellsItAndMapsToItsCode) {
    size_t count = 0;
    const CKeyName* table = KeyNameTable(count);
    ASSERT_GT(count, 100u);
    // Every table name must round-trip through SDL's scancode lookup, and every code must lie in
    // 1..255 and avoid 136 and 137.
    for (size_t i = 0; i < count; ++i) {
        const SDL_Scancode sc = SDL_GetScancodeFromName(table[i].name);
        EXPECT_NE(sc, SDL_SCANCODE_UNKNOWN) << table[i].name;
        EXPECT_STREQ(SDL_GetScancodeName(sc), table[i].name);
        EXPECT_TRUE(table[i].code > 0 && table[i].code < 256 && table[i].code != 136 && table[i].code != 137)
            << table[i].name;
    }
    // The lookup ignores case ("RETURN", "right ctrl") and needs the space in two-word names. The
    // keypad's Enter shares 13 with Return, and an empty or unknown name gives -1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"Return", 13},    {"RETURN", 13},      {"Space", 32},
        {"Escape", 27},    {"a", 65},           {"Z", 90},
        {"0", 48},         {"Left Shift", 160}, {"right ctrl", 163},
        {"Left Alt", 164}, {"Up", 38},          {"Down", 40},
        {"F1", 112},       {"F24", 135},        {"Keypad Enter", 13},
        {"Keypad 5", 101}, {"/", 191},          {"", -1},
        {"Hyper", -1},     {"Left", 37},        {"LeftShift", -1},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(KeyCodeFromName(name), code) << name;
    // Side-specific codes map to their neutral code, while 16, already neutral, gives -1.
    EXPECT_EQ(GenericKeyCode(161), 16);
    EXPECT_EQ(GenericKeyCode(162), 17);
    EXPECT_EQ(GenericKeyCode(165), 18);
    EXPECT_EQ(GenericKeyCode(16), -1);
}

}  // namespace
}  // namespace solvane
