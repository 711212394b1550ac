// The key-name table: SDL's spelling of each key and its Windows virtual-key code.
#include "input/KeyNames.h"

#include <cctype>
#include <iterator>

namespace solvane {

namespace {
// Several names share one code ("Return" and "Keypad Enter" are both 0x0D, "Mute" and "AudioMute"
// 0xAD, "Application" and "Menu" 0x5D), so a code does not name a single key, while each name
// still finds its code; the lookup takes the first matching entry.
const CKeyName KEY_NAMES[] = {
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Clear", 0x0C}, {"Return", 0x0D}, {"Keypad Enter", 0x0D},
    {"Pause", 0x13}, {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20},
    {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23}, {"Home", 0x24},
    {"Left", 0x25}, {"Up", 0x26}, {"Right", 0x27}, {"Down", 0x28},
    {"Select", 0x29}, {"Execute", 0x2B}, {"PrintScreen", 0x2C}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"Help", 0x2F},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34},
    {"5", 0x35}, {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47},
    {"H", 0x48}, {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E},
    {"O", 0x4F}, {"P", 0x50}, {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55},
    {"V", 0x56}, {"W", 0x57}, {"X", 0x58}, {"Y", 0x59}, {"Z", 0x5A},
    {"Left GUI", 0x5B}, {"Right GUI", 0x5C}, {"Application", 0x5D}, {"Menu", 0x5D}, {"Sleep", 0x5F},
    {"Keypad 0", 0x60}, {"Keypad 1", 0x61}, {"Keypad 2", 0x62}, {"Keypad 3", 0x63},
    {"Keypad 4", 0x64}, {"Keypad 5", 0x65}, {"Keypad 6", 0x66}, {"Keypad 7", 0x67},
    {"Keypad 8", 0x68}, {"Keypad 9", 0x69}, {"Keypad *", 0x6A}, {"Keypad +", 0x6B},
    {"Keypad ,", 0x6C}, {"Separator", 0x6C}, {"Keypad -", 0x6D}, {"Keypad .", 0x6E},
    {"Keypad /", 0x6F},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"F13", 0x7C}, {"F14", 0x7D}, {"F15", 0x7E}, {"F16", 0x7F}, {"F17", 0x80}, {"F18", 0x81},
    {"F19", 0x82}, {"F20", 0x83}, {"F21", 0x84}, {"F22", 0x85}, {"F23", 0x86}, {"F24", 0x87},
    {"Numlock", 0x90}, {"ScrollLock", 0x91},
    {"Left Shift", 0xA0}, {"Right Shift", 0xA1}, {"Left Ctrl", 0xA2}, {"Right Ctrl", 0xA3},
    {"Left Alt", 0xA4}, {"Right Alt", 0xA5},
    {"AC Back", 0xA6}, {"AC Forward", 0xA7}, {"AC Refresh", 0xA8}, {"AC Stop", 0xA9},
    {"AC Search", 0xAA}, {"AC Bookmarks", 0xAB}, {"AC Home", 0xAC},
    {"Mute", 0xAD}, {"AudioMute", 0xAD}, {"VolumeDown", 0xAE}, {"VolumeUp", 0xAF},
    {"AudioNext", 0xB0}, {"AudioPrev", 0xB1}, {"AudioStop", 0xB2}, {"AudioPlay", 0xB3},
    {"Mail", 0xB4}, {"MediaSelect", 0xB5}, {"App1", 0xB6}, {"App2", 0xB7},
    // The punctuation keys carry the codes of a US layout.
    {";", 0xBA}, {"=", 0xBB}, {",", 0xBC}, {"-", 0xBD}, {".", 0xBE}, {"/", 0xBF}, {"`", 0xC0},
    {"[", 0xDB}, {"\\", 0xDC}, {"]", 0xDD}, {"'", 0xDE},
    {"CrSel", 0xF7}, {"ExSel", 0xF8},
};

// The size test comes first, so "F1" never matches "F10". Each byte is cast to unsigned char
// before std::tolower, because negative char values are undefined for it; this lets bytes above
// 127 compare as themselves.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
}  // namespace

// A linear scan in table order, so the first entry whose name matches wins. For example, "left
// shift" matches "Left Shift" and gives 0xA0 (160). An empty or unknown name matches nothing and
// gives -1.
int KeyCodeFromName(std::string_view name) {
    for (const CKeyName& k : KEY_NAMES) {
        if (SameIgnoringCase(name, k.name)) return k.code;
    }
    return -1;
}

// Only the six side-specific modifier codes map. A side-neutral code such as 0x10 gives -1 itself,
// so callers test each held side-specific code against the asked code, as
// CScriptedInputDevice::isKeyDown does.
int GenericKeyCode(int code) {
    switch (code) {
        case 0xA0:
        case 0xA1:
            return 0x10;
        case 0xA2:
        case 0xA3:
            return 0x11;
        case 0xA4:
        case 0xA5:
            return 0x12;
        default:
            return -1;
    }
}

// The count comes from the array's own size, so entries can be added without touching this. The
// pointer is to a static array and stays valid for the whole run.
const CKeyName* KeyNameTable(size_t& count) {
    count = std::size(KEY_NAMES);
    return KEY_NAMES;
}

}  // namespace solvane
