// The scratch folder of a fuzzing process.
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "font/FontRenderer.h"
#include "render/image/MemoryFile.h"
#include "script/ScriptBlock.h"
#include "script/SolvaneParser.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane::fuzz {

namespace {

// A plain array outlives every exit handler, unlike a string object.
char g_scratch[256];

// Called at exit, so it reads only the plain array and uses the error_code overload, which cannot
// throw while the process ends.
void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

const std::string& ScratchFolder() {
    // Initialised once per process, so the folder is made and the exit handler registered a single
    // time.
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and makes the folder; a path of 256 characters or
        // more would not fit the array with its terminating zero.
        if (!mkdtemp(pattern.data()) || pattern.size() >= sizeof g_scratch) {
            std::fprintf(stderr, "no scratch folder could be made\n");
            std::abort();
        }
        std::snprintf(g_scratch, sizeof g_scratch, "%s", pattern.c_str());
        std::atexit(RemoveScratch);
        return pattern;
    }();
    return folder;
}

std::string WriteScratch(const std::string& relative, std::string_view bytes) {
    const std::filesystem::path p = std::filesystem::path(ScratchFolder()) / relative;
    // Makes every folder named in `relative`, so "a/b/c.txt" gets a and a/b before the file is
    // opened.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

void CheckJumpTargets(const CScript& script) {
    const auto count = static_cast<long>(script.blocks.size());
    const auto check = [](bool ok) {
        if (!ok) std::abort();
    };
    for (const CScriptBlock& b : script.blocks) {
        std::string_view index;
        // Only blocks that carry an index and have one of the four jumping names are checked.
        if (!b.find(CSolvaneParser::INDEX_KEY, index)) continue;
        if (b.name() != CSolvaneParser::GOTO_NAME && b.name() != "if" && b.name() != "elseif" &&
            b.name() != "loop")
            continue;
        const long at = std::strtol(std::string(index).c_str(), nullptr, 10);
        // One past the last block is allowed: with 10 blocks, 10 passes and 11 aborts. An index
        // that is not a number reads as 0.
        check(at >= 0 && at <= count);
    }
    for (const auto& label : script.labels)
        check(label.second >= 0 && label.second <= count);
}

std::shared_ptr<CFile> CInputFiles::create() const {
    class CInput : public CMemoryFile {
    public:
        CInput(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& refused)
            : m_source(std::move(bytes)), m_refused(refused) {}
        bool open(const std::string& name) override {
            // A true return reports that the open failed; any other name resets this file to a new
            // memory file over the shared bytes, so each open reads from the first byte.
            if (name == m_refused) return true;
            CMemoryFile::operator=(CMemoryFile(*m_source));
            return false;
        }

    private:
        std::shared_ptr<const std::vector<uint8_t>> m_source;
        std::string m_refused;
    };
    return std::make_shared<CInput>(m_bytes, m_refused);
}

void DrawEveryDecoration(const FontPtr& font, const std::string& face, int size, MULTIBYTE encoding,
                         const uint32_t* codes, size_t count) {
    CFontRenderer::ResetCaches();
    CFontRenderer glyphs({font}, std::make_shared<test::CSurfaceOnlyRenderer>());
    glyphs.SetEncoding(encoding);
    // SetFont returns true when the face cannot be selected; nothing is drawn then.
    if (glyphs.SetFont(face, size, true, true, true, true)) return;
    glyphs.SetShadow(true);
    glyphs.SetOutline(true);
    for (size_t i = 0; i < count; ++i) {
        const CFontRenderer::CClippedSurface image =
            glyphs.GetGlyphImage(codes[i], 0xFFCC00, 0x102030, 0x405060);
        // Codes the font cannot draw give an empty image; any other region must lie wholly on its
        // page, its right and bottom edges included.
        if (image.IsEmpty()) continue;
        const TRect<float>& r = image.region;
        if (r.left < 0 || r.top < 0 || r.width < 1 || r.height < 1 ||
            r.left + r.width > image.page->GetWidth() || r.top + r.height > image.page->GetHeight())
            std::abort();
    }
}

}  // namespace solvane::fuzz
