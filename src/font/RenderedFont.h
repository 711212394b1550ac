// Pre-rendered font files (".rft"): one file per face and pixel size holding an index of every
// character code of its version's ranges and one small image per character. CRenderedFontFile
// finds a character's record and reads it as a stream of its own; CRenderedFont is the font
// back-end that serves glyphs from such files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file/File.h"
#include "font/Font.h"
#include "render/Surface.h"

namespace solvane {

class CImageLoaders;

class CRenderedFontFile : public CFile {
public:
    // No record may be larger than this, and an "rft3" description no larger than
    // MAX_METADATA_BYTES: a glyph image is small, and a lying index must not make a reader
    // allocate without end.
    static constexpr int64_t MAX_RECORD_BYTES = int64_t{16} << 20;
    static constexpr int64_t MAX_METADATA_BYTES = int64_t{64} << 10;

    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> factory = nullptr);

    // Opens the font file `name` (or name + ".rft"), finds the index entry of `code` and positions
    // this file on that record. True on failure: no such file, an unknown magic, a code outside
    // the version's ranges, or an index entry or record that does not lie inside the file.
    [[nodiscard]] bool OpenGlyph(const std::string& name, uint32_t code);
    // Set for an "rft2" file: its glyphs are 32-bit colour images.
    bool IsColour() const { return m_colour; }
    // 0 for "rft0", 1 for "rft1" and "rft2", 3 for "rft3"; -1 before a file was opened.
    int Version() const { return m_version; }

    // While positioned on a record every operation sees that record only.
    std::shared_ptr<CFile> clone(bool copy) const override;
    // A font file is read one record at a time, through OpenGlyph; a plain open is refused.
    [[nodiscard]] bool open(const std::string& path) override;
    size_t read(void* buffer, size_t n) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() const override;
    int64_t size() const override;
    void close() override;
    // The name of the file that was opened (the name given, or it with ".rft" added).
    const std::string& path() const override { return m_openedName; }

    // Forgets the process-wide character-set answers of "rft3" files (for tests that rewrite a
    // file under the same name).
    static void ForgetCharsets();

private:
    // Opens the named file, or keeps the stream already open on it; true on failure.
    [[nodiscard]] bool openStream(const std::string& name);
    // True when the "rft3" file's description says CHARSET=UTF-8 (remembered per name).
    bool isUtf8(const std::string& name);
    // Reads the index entry at `position`, checking the record against the file; true on failure.
    [[nodiscard]] bool readEntry(uint64_t position, uint32_t& offset, uint32_t& size);
    [[nodiscard]] bool readAt(int64_t at, void* buffer, size_t n);
    void warn(const std::string& what) const;

    std::shared_ptr<CFileFactory> m_factory;
    // The stream stays open while the same file is asked for: every glyph of a face comes from one
    // file, so a face costs one open instead of one per character.
    std::shared_ptr<CFile> m_stream;
    std::string m_name;         // the name OpenGlyph was given for the open stream
    std::string m_openedName;   // the name that opened it
    int64_t m_fileSize = 0;     // of the open stream
    int64_t m_recordStart = 0;  // absolute, in the file
    int64_t m_recordSize = 0;
    int64_t m_position = 0;  // relative to the record start
    bool m_positioned = false;
    int m_version = -1;
    bool m_colour = false;
};

class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<CImageLoaders> loaders, std::shared_ptr<CFileFactory> factory = nullptr);

    // Selects the file face + "_" + size + ".rft"; true (and nothing changed) when the file has
    // neither a description nor the letter "A". The character set and the flags are not used.
    [[nodiscard]] bool Select(const std::string& face, int charset, int size, bool bold, bool italic,
                              bool monochrome) override;
    [[nodiscard]] bool GetGlyph(uint32_t code, TGlyph& glyph) override;

    // Set when the selected file's glyphs keep their own colours.
    bool IsColour() const { return m_colour; }
    const std::string& FileName() const { return m_fileName; }

private:
    // The space fallbacks for a code the file has no glyph for; true when the code is not one.
    [[nodiscard]] bool emptyGlyph(uint32_t code, TGlyph& glyph) const;

    std::shared_ptr<CImageLoaders> m_loaders;
    std::shared_ptr<CFileFactory> m_factory;
    CRenderedFontFile m_file;
    std::string m_fileName;  // empty while nothing is selected
    bool m_colour = false;
    CSurface m_surface;               // each record is decoded into it
    std::vector<uint8_t> m_coverage;  // a colour record's alpha, for a font without colour
};

}  // namespace solvane
