// What the fuzz targets share: a scratch folder per process that is removed at exit, and a
// headless engine that plays a scratch game in it and can do no harm outside it (no programs
// started, no native code loaded, no files written elsewhere, a bounded run).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/DynamicVariables.h"
#include "file/File.h"
#include "font/Font.h"
#include "input/Input.h"
#include "input/InputBase.h"

namespace solvane {
class CScript;
class CSolvane;
}  // namespace solvane

namespace solvane::fuzz {

// An input device with nothing pressed, no pointer and no focus.
class CNoDevice : public IInputDevice {
public:
    bool hasFocus() const override { return false; }
    bool isKeyDown(int) const override { return false; }
    CInputBase::CWindowPoint cursorPosition() const override { return {0, 0}; }
    bool isInClient(CInputBase::CWindowPoint) const override { return false; }
    void movePointer(CInputBase::CWindowPoint) override {}
};

// Aborts unless every jump the parser generated ("goto", "if", "elseif", "loop") and every label
// of a parsed text points into the script or just past its end.
void CheckJumpTargets(const CScript& script);

// The process's scratch folder, made on first use.
const std::string& ScratchFolder();
// Writes a file below the scratch folder (`/` separators), making its folders; returns its path.
std::string WriteScratch(const std::string& relative, std::string_view bytes);

// One headless play of the scratch game's "main.iet".
struct TGameRun {
    std::string charset = "utf-8";  // "ini.Charset"
    // Each run stops once this many elements have run, as a stop request would stop it, so that
    // a script that loops without waiting cannot hold the run.
    uint64_t elementBudget = 4000;
    int frames = 8;
    // Scripted input (`--input` lines) played over those frames.
    std::string input;
    // Changes the settings after the run's own (a 64 x 48 screen, "main.iet" to boot, logging
    // on); the folders and the caps on Lua stay the run's whatever it sets.
    std::function<void(CDynamicVariables&)> configure;
};

// The game folder of every run: "main.iet" is written by the caller; the files a scenario can
// reach (a picture, a sub-script, a macro file, a Lua module) are there from the start.
const std::string& GameFolder();
// Boots and plays on a software stage of the configured size (800 x 600 when not positive). `prepare` runs on
// the engine before its reset (after the sandboxing), `after` once the frames have run. Returns false when
// the boot script could not be loaded.
bool PlayGame(const TGameRun& run, const std::function<void(CSolvane&)>& prepare = {},
              const std::function<void(CSolvane&)>& after = {});

// Serves the input's bytes under every name but `refused` (which cannot be opened), each open
// from the start.
class CInputFiles : public CFileFactory {
public:
    CInputFiles(const uint8_t* data, size_t size, std::string refused = "")
        : m_bytes(std::make_shared<const std::vector<uint8_t>>(data, data + size)),
          m_refused(std::move(refused)) {}
    std::shared_ptr<CFile> create() const override;

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    std::string m_refused;
};

// Draws `codes` in `face` through the glyph renderer with every decoration on (bold, italic,
// underline, strikeout, shadow, outline) onto memory pages; every image must lie inside its page.
// The glyph cache is emptied first, so inputs do not pile up in it.
void DrawEveryDecoration(const FontPtr& font, const std::string& face, int size, MULTIBYTE encoding,
                         const uint32_t* codes, size_t count);

}  // namespace solvane::fuzz
