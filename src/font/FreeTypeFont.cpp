/*
 * Serves glyphs from font files kept among the game's files. Select reads the named file whole and
 * opens it through FreeType as a face shared under a "game:" key. GetGlyph maps a game character
 * code to Unicode and renders it from that face. Files found unusable go into a process-wide set
 * guarded by a mutex, so each is warned about once and is not read again until ForgetRefusedFiles
 * clears the set. Every method returns true on failure.
 */
#include "font/FreeTypeFont.h"

#include <mutex>
#include <set>
#include <vector>

#include "file/File.h"

namespace solvane {

namespace {

std::mutex g_refusedLock;
std::set<std::string> g_refused;  // names of game files that are no usable font

bool Refused(const std::string& name) {
    std::lock_guard lock(g_refusedLock);
    return g_refused.count(name) != 0;
}

void Refuse(const std::string& name, const std::string& why) {
    {
        std::lock_guard lock(g_refusedLock);
        g_refused.insert(name);
    }
    // The warning is written after the lock is released, so other threads checking the set do not
    // wait on it.
    FontWarning("font file \"" + name + "\" " + why);
}

// The game file of a face name read whole and opened as a face; null when it is none.
std::shared_ptr<CFreeTypeFace> OpenGameFace(const CFileFactory& files, const std::string& name) {
    const std::string key = "game:" + name;
    // A face already in the shared cache is returned before the refusal set is checked, so only
    // uncached names cost a file open.
    if (auto face = CFreeTypeFace::Cached(key)) return face;
    if (Refused(name)) return nullptr;
    const std::shared_ptr<CFile> file = files.create();
    if (!file || file->open(name)) return nullptr;  // not a file: a face for another back-end
    const int64_t size = file->size();
    if (size > CFreeTypeFont::kMaxFileSize) {
        Refuse(name, "is larger than 64 MiB and is not used");
        return nullptr;
    }
    if (size <= 0) {
        Refuse(name, "is empty or cannot be read");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read refuses the file rather than handing FreeType a truncated buffer.
    if (file->read(bytes.data(), bytes.size()) != bytes.size()) {
        Refuse(name, "could not be read whole");
        return nullptr;
    }
    file->close();
    std::string error;
    auto face = CFreeTypeFace::OpenMemory(key, std::move(bytes), error);
    if (!face) Refuse(name, "is no font FreeType reads (" + error + ")");
    return face;
}

}  // namespace

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<CFileFactory> files) : m_files(std::move(files)) {}

void CFreeTypeFont::ForgetRefusedFiles() {
    std::lock_guard lock(g_refusedLock);
    g_refused.clear();
}

bool CFreeTypeFont::Select(const std::string& face, int, int size, bool bold, bool italic, bool monochrome) {
    if (size < 1 || size > 255 || face.empty() || !m_files) return true;
    const TGlyphStyle style{bold, italic, false, monochrome};
    // With a face loaded and the same name and size, only the style flags change and the file is
    // not opened again.
    if (m_glyphs && face == m_face && size == m_size) {
        m_style = style;
        return false;
    }
    auto shared = OpenGameFace(*m_files, face);
    if (!shared) return true;
    if (TakeFace(std::move(shared), size)) return true;
    m_face = face;
    m_style = style;
    return false;
}

bool CFreeTypeFont::GetGlyph(uint32_t code, TGlyph& glyph) {
    if (!m_glyphs) return true;
    const uint32_t unicode = FontCodeToUnicode(m_encoding, code);
    // Zero means the code has no Unicode counterpart in the current encoding. Glyph index zero
    // below likewise means the face lacks the character.
    if (unicode == 0) return true;
    const uint32_t index = m_glyphs->CharIndex(unicode);
    if (index == 0) return true;
    return m_glyphs->Render(index, m_style, glyph);
}

}  // namespace solvane
