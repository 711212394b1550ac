// The font back-end of a game's own font files (TrueType, OpenType, collections and the other
// formats FreeType reads): the face name is the file's path in the game's files.
#pragma once

#include <memory>
#include <string>

#include "font/Font.h"
#include "font/FreeTypeFace.h"

namespace solvane {

class CFileFactory;

class CFreeTypeFont : public CFreeTypeBackEnd {
public:
    // Font files larger than this are refused.
    static constexpr int64_t kMaxFileSize = 64 << 20;

    explicit CFreeTypeFont(std::shared_ptr<CFileFactory> files);

    // Fails silently when the name is no file of the game (so the next back-end is tried), and
    // with one warning naming the file when the file is too large or no font FreeType reads; such
    // a file is not read again in this run.
    [[nodiscard]] bool Select(const std::string& face, int charset, int size, bool bold, bool italic,
                              bool monochrome) override;
    [[nodiscard]] bool GetGlyph(uint32_t code, TGlyph& glyph) override;

    // Forgets the files refused so far (tests, fuzzing).
    static void ForgetRefusedFiles();

private:
    std::shared_ptr<CFileFactory> m_files;
    std::string m_face;
    TGlyphStyle m_style;
};

}  // namespace solvane
