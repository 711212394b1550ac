// The whole tag table of the language. Tags whose subsystem this build lacks answer with one
// warning line and do nothing, so a script written for the full engine still runs to its end.
#include <string>

#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/Tags.h"

namespace solvane {

namespace {

void Pending(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    tags::NotAvailable(engine, block, block.name());
}

// Accepted and ignored: "lua" blocks ran their code when the script was loaded, and the status
// bar, trophies and vibration have no counterpart on this platform.
void Ignore(CSolvane& /*engine*/, CScriptBlock& /*block*/, bool /*replay*/) {}

// clang-format off
const char* const kNames[] = {
    // control flow
    "\vgoto", "tag", "stop", "jump", "call", "return", "exit", "if", "elseif", "loop", "wait", "macroadd",
    "macrodel",
    // Lua and native code
    "calllua", "callnative",
    // diagnostics
    "debug", "debugprint", "debugreload",
    // window and system
    "dialog", "caption", "openbrowser", "keyconfig", "mouse", "exec", "file",
    // right-click, cover screen, saving
    "rclick", "avoid", "autosave", "save", "load", "unison", "reset",
    // variables
    "var",
    // message text
    "@", "print", "rt", "rp", "scein", "sceout", "scetween", "fontdefault", "fontinit", "font", "/font",
    "prohibit", "indent", "ruby", "/ruby", "link", "/link", "linkreset", "linkenable", "linkdisable", "chgmsg",
    "/chgmsg", "backloglayer", "writebacklog", "glyph", "automode", "skip", "alreadyread", "hide", "backlog",
    // text input
    "ime",
    // sound, video, network
    "splay", "sfadein", "sfadeout", "sstop", "sxfade", "sfade", "span", "seplay", "sefadein", "sefadeout",
    "sestop", "sefade", "sepan", "voice", "/voice", "video", "httpget", "httppost",
};
// clang-format on

}  // namespace

void RegisterPendingTags(CTagTable& table) {
    for (const char* name : kNames)
        table.add(name, Pending);
    for (const char* name : {"lua", "statusbar", "trophy", "vibrate"})
        table.add(name, Ignore);
}

}  // namespace solvane
