// Writes the seeds that are serialised or archived bytes (the text seeds come from
// make_seeds.py): `seed_writer CORPUS-FOLDER` fills corpus/<target>/ with them. Made with the
// engine's own writers, so that the seeds start where the readers' real inputs are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FontCacheFixture.h"
#include "FuzzSupport.h"
#include "SerializerShapes.h"
#include "file/PackWriter.h"
#include "file/Serializer.h"
#include "input/KeyConfig.h"
#include "input/SolvaneInput.h"
#include "script/CompiledScript.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/SolvaneParser.h"

namespace {

using namespace solvane;
namespace fs = std::filesystem;

// Set by main before any seed is written; each target gets its own folder below it.
fs::path g_corpus;

// The default open mode truncates, so running the writer again replaces each seed rather than
// appending to it.
void Write(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The seed is the finished stream with the one object stored under `field`.
std::string Saved(int32_t field, const ISerializable& object) {
    CSerializer w;
    w.putObject(field, object);
    const std::vector<uint8_t> bytes = w.finish().toVector();
    return std::string(bytes.begin(), bytes.end());
}

using fuzz::TLeaf;
using fuzz::TNode;

void SerializerSeeds() {
    TNode node;
    // Every field of the node and its leaf is set, with an empty name among three and a negative
    // key among the pairs, while empty-node.bin keeps every default.
    node.leaf = TLeaf{};
    node.leaf.n = 7;
    node.leaf.s = "leaf";
    node.leaf.pairs = {{1, 0.5f}, {-2, 3.25f}};
    node.leaves["a"].n = 1;
    node.leaves["b"].s = "bee";
    node.names = {"x", "", "zed"};
    node.flag = true;
    Write("fuzz_serializer", "node.bin", Saved(0, node));
    Write("fuzz_serializer", "empty-node.bin", Saved(0, TNode{}));
    // Field 4 holds a map of nodes after the root node.
    struct TTwo : ISerializable {
        TNode node;
        std::map<std::string, TNode> more;
        void save(CSerializer& w) const override {
            w.putObject(0, node);
            w.putField(4, more);
        }
        void load(CSerializer&) override {}
    } two;
    two.node = node;
    // The map holds one full node and one empty one, stored in key order "m" then "n".
    two.more["m"] = node;
    two.more["n"] = TNode{};
    Write("fuzz_serializer", "node-and-map.bin", Saved(0, two));
}

using fuzz::CNoDevice;

void SavedStateSeeds() {
    const CScriptBlock block("lyc", {{"id", "a"}, {"file", "pic.png"}, {"left", "10"}}, 12);
    Write("fuzz_saved_state", "block.bin", Saved(1, block));
    Write("fuzz_saved_state", "block-empty.bin", Saved(1, CScriptBlock()));

    CSolvane::CCaret caret;
    caret.script = "main.iet";
    caret.position = 5;
    caret.status = CSolvane::CLICK_WAIT;
    caret.previous = CSolvane::RUNNING;
    caret.queue.push_back(CScriptBlock("var", {{"name", "t.a"}, {"data", "1"}}, 3));
    caret.queue.push_back(CScriptBlock("wait", {{"time", "100"}}, 4));
    caret.spare = CScriptBlock("jump", {{"label", "*start"}}, 9);
    Write("fuzz_saved_state", "caret.bin", Saved(1, caret));
    // The second caret reuses the first with the time wait on, another status and an empty queue;
    // its spare block, script and position stay as set above.
    caret.timeWait = true;
    caret.status = CSolvane::VIDEO;
    caret.queue.clear();
    Write("fuzz_saved_state", "caret-waiting.bin", Saved(1, caret));

    CNoDevice device;
    CSolvaneInput input(device);
    CSolvaneKeyConfig keys(input);
    keys.setDefaults();
    Write("fuzz_saved_state", "keys-default.bin", Saved(1, keys));
    // Defaults first, then a copy with roles 0 and 40 replaced and role 3 emptied, so an empty
    // role list also appears in a seed.
    keys.replaceRole(0, "1,13,32");
    keys.replaceRole(40, "65,66,300");
    keys.replaceRole(3, "");
    Write("fuzz_saved_state", "keys-custom.bin", Saved(1, keys));
}

std::string Archive(int version, const std::vector<std::pair<std::string, std::string>>& entries) {
    CPackWriter writer(version);
    for (const auto& [name, bytes] : entries)
        writer.add(name, bytes);
    std::vector<uint8_t> out;
    // build returns true on failure; the error is printed and the program ends with 1, so no
    // archive seed is written from a failed build.
    if (writer.build(out)) {
        std::fprintf(stderr, "archive version %d: %s\n", version, writer.error().c_str());
        std::exit(1);
    }
    return std::string(out.begin(), out.end());
}

void PatchSeeds() {
    // Byte 0 picks the patch numbers (two bits each of 0, 1, 7, 999), bytes 1-2 the first patch's size.
    const auto seed = [](uint8_t numbers, const std::string& first, const std::string& second) {
        // Layout: the flag byte, the first archive's size in two bytes low byte first, then both
        // archives; a 300-byte first archive gives 0x2C then 0x01. Sizes above 65535 keep only
        // their low 16 bits.
        std::string out(1, static_cast<char>(numbers));
        out += static_cast<char>(first.size() & 0xFF);
        out += static_cast<char>((first.size() >> 8) & 0xFF);
        return out + first + second;
    };
    for (int version : {0, 2, 5, 9}) {
        const std::string replace = Archive(version, {{"main.iet", "[var name=\"t.patched\" data=\"1\"]\n"},
                                                      {"new\\added.txt", "added by a patch"}});
        // The later archive replaces main.iet again and adds an empty file, so a zero-length entry
        // is covered.
        const std::string later = Archive(version, {{"main.iet", "second patch"}, {"image\\bg.png", ""}});
        const std::string v = std::to_string(version);
        // 0x00 puts 0 in both two-bit fields; 0x06 sets the low pair to 2 and the next to 1,
        // picking 7 and 1 from the list; 0x0F sets both to 3, picking 999.
        Write("fuzz_patch_archive", "one-patch-v" + v, seed(0x00, replace, ""));
        Write("fuzz_patch_archive", "two-patches-v" + v, seed(0x04 | 0x02, replace, later));
        Write("fuzz_patch_archive", "patch-999-v" + v, seed(0x0F, later, ""));
    }
}

void CompiledSeeds() {
    CSolvaneParser parser;
    // The source holds a label, variables, a loop around an if/else, a Lua block, a call and a
    // stop.
    parser.parse(
        "*start\n[var name=\"t.i\" data=\"0\"]\n[loop estimate=\"$t.i < 3\"]\n"
        "[var name=\"t.i\" data=\"$t.i + 1\"]\n[if estimate=\"$t.i == 2\"]\ntwo@\n[else]\nother\n[/if]\n"
        "[/loop]\n[lua]\nx = 1\n[/lua]\n[call file=\"sub.iet\" label=\"*start\"]\n[stop]\n",
        MULTIBYTE::UTF_8);
    const std::string compiled = CCompiledScript::Write(parser.script());
    // The target reads the leading byte as flags; these two seeds differ only in it.
    Write("fuzz_script_load", "compiled.ssb", std::string(1, '\0') + compiled);
    Write("fuzz_script_load", "compiled-in-archive.ssb", std::string(1, '\x08') + compiled);
    // Bit 0 puts the 5-byte header in front, so the body alone is the seed; the same for bit 1 of
    // the scenario runner.
    if (compiled.size() > 5) {
        // substr(5) drops the header; the size check keeps the body non-empty and the offset
        // inside the string.
        Write("fuzz_script_load", "compiled-body.bin", std::string(1, '\x01') + compiled.substr(5));
        Write("fuzz_scenario", "compiled-body.bin", std::string(1, '\x02') + compiled.substr(5));
    }
}

}  // namespace

// The index of a real glyph-cache dump (the target supplies the same pages), and that index cut
// short and with its count raised.
void FontCacheSeeds() {
    // The dump goes to a temporary folder; only its index is kept, and the folder is removed
    // before the three seeds are written.
    const fs::path folder = fs::temp_directory_path() / "solvane-seed-font-cache";
    std::string error;
    if (fuzz::WriteFontCacheFolder(folder.string(), error)) {
        std::fprintf(stderr, "font cache: %s\n", error.c_str());
        std::exit(1);
    }
    std::ifstream in(folder / "index.dat", std::ios::binary);
    const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    Write("fuzz_font_cache", "index.dat", index);
    // Half the index, rounded down: a 101-byte index gives a 50-byte seed.
    Write("fuzz_font_cache", "index-cut.dat", index.substr(0, index.size() / 2));
    std::string raised = index;
    // Only the first byte rises by one, wrapping from 255 to 0; an index shorter than four bytes
    // is written unchanged.
    if (raised.size() >= 4) raised[0] = char(uint8_t(raised[0]) + 1);
    Write("fuzz_font_cache", "index-count-raised.dat", raised);
}

int main(int argc, char** argv) {
    // Exactly one argument is taken; anything else prints the usage and returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    // Each group writes only below its own target folders under distinct names, so no group
    // overwrites another's seeds.
    SerializerSeeds();
    SavedStateSeeds();
    PatchSeeds();
    CompiledSeeds();
    FontCacheSeeds();
    return 0;
}
