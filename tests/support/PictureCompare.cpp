// Picture comparison for renderer tests, reading and writing PNG through libpng directly.
#include "support/PictureCompare.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace solvane::test {

namespace {

// One picture as tightly packed rows of 4 bytes per pixel, so bytes holds width * height * 4
// entries. Stride 0 in the libpng calls below depends on this layout.
struct CRgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // R, G, B, A
};

// Copies a surface into RGBA between Lock and Unlock. BITS_8 lines hold one grey byte per pixel,
// which is copied to all three colours and made opaque. Any other depth is read as 4 bytes per
// pixel in B, G, R, A order. Alpha is kept only for BITS_32_ALPHA, so BITS_32 comes out opaque.
CRgba FromSurface(ISurface& s) {
    CRgba out;
    out.width = s.GetWidth();
    out.height = s.GetHeight();
    // Zero-filled first, so the rows after a null line (the break below) stay transparent black.
    out.bytes.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    const int bits = s.GetPixelBits();
    s.Lock();
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* line = s.GetLine(y);
        if (!line) break;
        for (int x = 0; x < out.width; ++x) {
            uint8_t* o = &out.bytes[(size_t(y) * out.width + x) * 4];
            if (bits == ISurface::BITS_8) {
                o[0] = o[1] = o[2] = line[x];
                o[3] = 255;
            } else {
                // For example, surface bytes 10, 20, 30, 40 become R = 30, G = 20, B = 10.
                const uint8_t* p = line + size_t(x) * 4;
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                o[3] = bits == ISurface::BITS_32_ALPHA ? p[3] : 255;
            }
        }
    }
    s.Unlock();
    return out;
}

bool ReadPng(const std::string& path, CRgba& out) {
    png_image image;
    // The simplified libpng API expects a zeroed png_image with only the version set before the
    // read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after the header is read, so finish_read converts whatever the file holds
    // into 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    // PNG_IMAGE_SIZE uses the width, height and format just set, which gives 4 bytes per pixel
    // with packed rows.
    out.bytes.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const CRgba& picture) {
    // Creates the destination folders first, so the reference and output folders need not exist
    // beforehand.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGBA;
    // Stride 0 means packed rows, matching CRgba. libpng reports success as nonzero.
    return png_image_write_to_file(&image, path.c_str(), 0, picture.bytes.data(), 0, nullptr) != 0;
}

}  // namespace

::testing::AssertionResult MatchesPicture(ISurface& surface, const std::string& referencePath) {
    // Resolved against the source tree, so update mode rewrites the checked-in reference itself.
    const std::string reference = std::string(SOLVANE_SOURCE_DIR) + "/" + referencePath;
    const CRgba actual = FromSurface(surface);
    // Checked before update mode, so an empty surface is never written out as a reference.
    if (actual.width < 1 || actual.height < 1)
        return ::testing::AssertionFailure() << "the surface has no pixels";
    const char* update = std::getenv("SOLVANE_UPDATE_PICTURES");
    // Only the exact value "1" turns on update mode, and update mode returns success without
    // comparing anything.
    if (update && std::strcmp(update, "1") == 0) {
        if (!WritePng(reference, actual))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess() << "reference rewritten";
    }
    CRgba expected;
    if (!ReadPng(reference, expected))
        return ::testing::AssertionFailure()
               << "cannot read " << reference << " (run with SOLVANE_UPDATE_PICTURES=1 to create it)";

    // For "tests/tools/pictures/font_decorated.png" the stem is "font_decorated". Two references
    // with the same stem write to the same output names.
    const std::string stem = std::filesystem::path(referencePath).stem().string();
    const std::string outDir = std::string(SOLVANE_BINARY_DIR) + "/test-pictures/";
    // When the sizes differ, the pixels cannot be paired, so only the actual picture is written
    // and no diff is made.
    if (expected.width != actual.width || expected.height != actual.height) {
        WritePng(outDir + stem + ".actual.png", actual);
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    }
    // The difference picture shows each channel's absolute difference, opaque, on black.
    CRgba diff = actual;
    size_t differing = 0;
    int firstX = -1, firstY = -1;
    for (size_t i = 0; i < actual.bytes.size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c) {
            const int d = std::abs(int(actual.bytes[i + c]) - int(expected.bytes[i + c]));
            diff.bytes[i + c] = uint8_t(d);
            differs = differs || d != 0;
        }
        // Alpha differences show in the colour so that the picture stays visible.
        diff.bytes[i] = std::max(diff.bytes[i], diff.bytes[i + 3]);
        diff.bytes[i + 3] = 255;
        // Post-increment: only the first differing pixel sees 0 and records its position. With
        // width 100 and i = 1000, that is pixel 250, which is (50, 2).
        if (differs && differing++ == 0) {
            firstX = int(i / 4) % actual.width;
            firstY = int(i / 4) / actual.width;
        }
    }
    // The match must be exact: a difference of one level in any channel fails.
    if (differing == 0) return ::testing::AssertionSuccess();
    WritePng(outDir + stem + ".actual.png", actual);
    WritePng(outDir + stem + ".diff.png", diff);
    return ::testing::AssertionFailure()
           << differing << " pixels differ from " << referencePath << ", first at (" << firstX << ", "
           << firstY << "); see " << outDir << stem << ".actual.png and .diff.png";
}

}  // namespace solvane::test
