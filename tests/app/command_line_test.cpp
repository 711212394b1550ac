// Splitting argv into the argument map, and checking the engine's options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace solvane {
namespace {

using WORDS = std::vector<std::string>;
using ARGS = CCommandLine::ARGUMENTS;

// Each case runs the words through `Parse` alone, with no checks on the options. The map keys each
// option by its name without dashes, and each positional word by its position from "0". A
// value-taking option followed by another option gets "". A later repeat of an option overwrites
// the earlier one, and `--` ends the options.
TEST(CommandLine, ParseTable) {
    // One row of the table: the words as they would follow the program's name, and the exact map
    // `Parse` must return.
    struct CASE {
        WORDS words;
        ARGS expected;
    };
    const CASE cases[] = {
        // Any `/word` but the five Windows-style options is a path, so the Windows example keeps
        // its meaning only when written with `-`.
        {{"-a", "x y", "-b", "7", "z"}, {{"a", "x y"}, {"b", "7"}, {"0", "z"}}},
        {{"/a", "x y", "-b", "7", "z"}, {{"0", "/a"}, {"1", "x y"}, {"b", "7"}, {"2", "z"}}},
        {{"/home/u/game"}, {{"0", "/home/u/game"}}},
        {{"--input", "/tmp/a"}, {{"input", "/tmp/a"}}},
        {{"--headless", "game"}, {{"headless", ""}, {"0", "game"}}},
        {{"--no-native", "game", "--version"}, {{"no-native", ""}, {"0", "game"}, {"version", ""}}},
        {{"-h", "game"}, {{"h", ""}, {"0", "game"}}},
        {{"/fsr", "game"}, {{"fsr", ""}, {"0", "game"}}},
        {{"-fsr", "game"}, {{"fsr", ""}, {"0", "game"}}},
        {{"/s", "game"}, {{"s", ""}, {"0", "game"}}},
        {{"/S", "game"}, {{"S", ""}, {"0", "game"}}},
        {{"/P", "game"}, {{"P", ""}, {"0", "game"}}},
        // The preview request's window number is its value, not a GAME.
        {{"/p", "1234", "game"}, {{"p", "1234"}, {"0", "game"}}},
        {{"--frames", "10", "--frames=20"}, {{"frames", "20"}}},
        {{"--save-dir=a=b"}, {{"save-dir", "a=b"}}},
        {{"--seed", "-5"}, {{"seed", "-5"}}},
        {{"--save-dir", "--headless"}, {{"save-dir", ""}, {"headless", ""}}},
        {{"--renderer", "/fsr"}, {{"renderer", ""}, {"fsr", ""}}},
        {{"--", "--odd", "-x"}, {{"0", "--odd"}, {"1", "-x"}}},
        {{"-"}, {{"0", "-"}}},
        {{}, {}},
    };
    for (const CASE& c : cases) {
        // Brackets around each word show its boundaries in a failure message, so "x y" reads as
        // one word and an empty word still shows as "[]".
        std::string joined;
        for (const std::string& w : c.words)
            joined += "[" + w + "]";
        EXPECT_EQ(CCommandLine::Parse(c.words), c.expected) << joined;
    }
}

// `load` returns true on failure and puts the reason in `error`. Each case checks only that the
// given fragment appears somewhere in that text.
TEST(CommandLine, UsageErrors) {
    struct CASE {
        WORDS words;
        // Matched with `find`, so it can be an option's name or any part of the sentence.
        const char* message;  // a part of the error text
    };
    const CASE cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-b", "7"}, "-b"},
        {{"game", "other"}, "more than one GAME"},
        {{"--frames"}, "--frames"},
        {{"--frames", "x"}, "--frames"},
        {{"--frames", "-1"}, "--frames"},
        {{"--frames", "99999999999999999999999"}, "--frames"},
        {{"--log-level", "high"}, "--log-level"},
        {{"--seed", "1.5"}, "--seed"},
        {{"--renderer", "vulkan"}, "software or opengl"},
        {{"--renderer"}, "software or opengl"},
        {{"--archive-table", "0123456789abcdef0123456789abcdef0123456"}, "40 hexadecimal"},
        {{"--archive-table", "0123456789abcdef0123456789abcdef0123456x"}, "40 hexadecimal"},
        {{"--save-dir"}, "--save-dir"},
        {{"--screenshot"}, "--screenshot"},
    };
    for (const CASE& c : cases) {
        CCommandLine cl;
        std::string error;
        // Every case has at least one word, so `c.words[0]` is always valid here.
        EXPECT_TRUE(cl.load(c.words, error)) << c.words[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(CommandLine, ReadsTheEngineOptions) {
    CCommandLine cl;
    std::string error;
    // False means success. On failure, the reason is streamed so the cause shows.
    ASSERT_FALSE(cl.load(
        {"--headless", "--frames", "600", "--log-level=3", "--seed", "18446744073709551615", "--renderer",
         "opengl", "--save-dir", "s", "--screenshot", "a.png", "--input", "in.txt", "--archive-table",
         "000102030405060708090a0B0c0D0e0F10111213", "--no-native", "/fsr", "games/demo"},
        error))
        << error;
    EXPECT_EQ(cl.action, CCommandLine::RUN);
    EXPECT_TRUE(cl.headless);
    EXPECT_TRUE(cl.noNative);
    // Set by the Windows-style `/fsr` word, not by a `--` option.
    EXPECT_TRUE(cl.forceSoftwareRender);
    EXPECT_EQ(cl.renderer, CCommandLine::RENDERER_OPENGL);
    EXPECT_TRUE(cl.hasFrames);
    EXPECT_EQ(cl.frames, 600);
    EXPECT_TRUE(cl.hasLogLevel);
    EXPECT_EQ(cl.logLevel, 3);
    EXPECT_TRUE(cl.hasSeed);
    // The largest unsigned 64-bit value, so the seed must be read without overflowing or being
    // taken as signed.
    EXPECT_EQ(cl.seed, 18446744073709551615ull);
    EXPECT_EQ(cl.saveDir, "s");
    EXPECT_EQ(cl.screenshot, "a.png");
    EXPECT_EQ(cl.input, "in.txt");
    EXPECT_TRUE(cl.hasArchiveTable);
    // The 40 hex digits become 20 bytes in order, in either letter case. Byte 10 comes from "0a"
    // and gives 0x0A; byte 19 comes from "13" and gives 0x13.
    EXPECT_EQ(cl.archiveTable[10], 0x0A);
    EXPECT_EQ(cl.archiveTable[19], 0x13);
    EXPECT_EQ(cl.game, "games/demo");

    CCommandLine bare;
    // No words at all is a valid command line and leaves every option unset. `error` is reused
    // from the first load.
    ASSERT_FALSE(bare.load({}, error));
    EXPECT_FALSE(bare.headless || bare.hasFrames || bare.hasLogLevel || bare.hasSeed || bare.hasArchiveTable);
    EXPECT_EQ(bare.renderer, CCommandLine::RENDERER_DEFAULT);
    EXPECT_EQ(bare.game, "");
}

TEST(CommandLine, HelpAndVersionActions) {
    const struct {
        WORDS words;
        CCommandLine::ACTION action;
    } cases[] = {{{"--help"}, CCommandLine::HELP},
                 {{"-h", "game"}, CCommandLine::HELP},
                 {{"--version"}, CCommandLine::VERSION},
                 {{"game"}, CCommandLine::RUN}};
    for (const auto& c : cases) {
        CCommandLine cl;
        std::string error;
        // Every case must load without error, so any failure comes from the action alone.
        ASSERT_FALSE(cl.load(c.words, error)) << error;
        EXPECT_EQ(cl.action, c.action) << c.words[0];
    }
}

}  // namespace
}  // namespace solvane
