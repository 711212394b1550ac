// The loader registry: registration, the order in which names and loaders are tried, and real
// files of every format found by extension, by content and by completing the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "file/file_test_support.h"
#include "render/ImageLoaders.h"
#include "render/image/ImageTestSupport.h"
#include "render/image/Jpg.h"
#include "render/image/MemoryFile.h"
#include "render/image/Png.h"
#include "render/image/PsdLoader.h"

namespace solvane {
namespace {

using test::Bytes;

// Every open and load attempt, in order, as "open:name" and "<loader>:<path>".
using Log = std::vector<std::string>;

// Files held in a map; opening records the name and succeeds when the name is a key.
class CFakeFile : public CMemoryFile {
public:
    CFakeFile(const std::map<std::string, Bytes>& files, Log& log) : m_files(files), m_log(log) {}
    bool open(const std::string& path) override {
        m_log.push_back("open:" + path);
        auto it = m_files.find(path);
        if (it == m_files.end()) return true;
        static_cast<CMemoryFile&>(*this) = CMemoryFile(it->second);
        m_name = path;
        return false;
    }
    const std::string& path() const override { return m_name; }

private:
    const std::map<std::string, Bytes>& m_files;
    Log& m_log;
    std::string m_name;
};

class CFakeFactory : public CFileFactory {
public:
    CFakeFactory(const std::map<std::string, Bytes>& files, Log& log) : m_files(files), m_log(log) {}
    std::shared_ptr<CFile> create() const override { return std::make_shared<CFakeFile>(m_files, m_log); }

private:
    const std::map<std::string, Bytes>& m_files;
    Log& m_log;
};

// Accepts a file when its first byte is its tag.
class CFakeLoader : public IImageLoader {
public:
    CFakeLoader(char tag, std::vector<std::string> extensions, Log& log)
        : m_tag(tag), m_extensions(std::move(extensions)), m_log(log) {}
    void Extensions(std::vector<std::string>& out) const override { out = m_extensions; }
    bool Load(ISurface& surface, CFile& file) override {
        m_log.push_back(std::string(1, m_tag) + ":" + file.path());
        char first = 0;
        if (!file.seek(0, CFile::SEEK_FROM_START) || file.read(&first, 1) != 1 || first != m_tag) return true;
        return surface.Create(1, 1, ISurface::BITS_8, 0);
    }

private:
    char m_tag;
    std::vector<std::string> m_extensions;
    Log& m_log;
};

class ImageLoadersOrderTest : public ::testing::Test {
protected:
    ImageLoadersOrderTest() : m_loaders(std::make_shared<CFakeFactory>(m_files, m_log)) {
        EXPECT_FALSE(m_loaders.Register(
            std::make_shared<CFakeLoader>('p', std::vector<std::string>{"png", "PNG"}, m_log)));
        EXPECT_FALSE(
            m_loaders.Register(std::make_shared<CFakeLoader>('j', std::vector<std::string>{"jpg"}, m_log)));
    }
    Log Load(const std::string& name, bool expectFailure = false) {
        m_log.clear();
        CSurface s;
        EXPECT_EQ(m_loaders.LoadByName(s, name), expectFailure) << name;
        return m_log;
    }

    std::map<std::string, Bytes> m_files;
    Log m_log;
    CImageLoaders m_loaders;
};

TEST_F(ImageLoadersOrderTest, RegistrationRefusesNullAndDuplicates) {
    EXPECT_TRUE(m_loaders.Register(nullptr));
    const ImageLoaderPtr again = m_loaders.Loaders()[1];
    EXPECT_TRUE(m_loaders.Register(again));
    EXPECT_EQ(m_loaders.Loaders().size(), 2u);
}

TEST_F(ImageLoadersOrderTest, ExtensionClaimsFirstThenContentDecides) {
    m_files["a.PNG"] = {'p'};
    EXPECT_EQ(Load("a.PNG"), (Log{"open:a.PNG", "p:a.PNG"}));
    // No loader claims "Png": every loader tries the content.
    m_files["b.Png"] = {'j'};
    EXPECT_EQ(Load("b.Png"), (Log{"open:b.Png", "p:b.Png", "j:b.Png"}));
    // The claiming loader refuses; the content trial, on the same open file, finds the right one
    // without asking the refusing loader again.
    m_files["c.png"] = {'j'};
    EXPECT_EQ(Load("c.png"), (Log{"open:c.png", "p:c.png", "j:c.png"}));
    // The extension belongs to the last path element only.
    m_files["d.png\\e"] = {'j'};
    EXPECT_EQ(Load("d.png\\e"), (Log{"open:d.png\\e", "p:d.png\\e", "j:d.png\\e"}));
}

TEST_F(ImageLoadersOrderTest, NamesAreCompletedLoaderByLoaderExtensionByExtension) {
    m_files["x.jpg"] = {'j'};
    EXPECT_EQ(Load("x"), (Log{"open:x", "open:x.png", "open:x.PNG", "open:x.jpg", "j:x.jpg"}));
    // A completed name is decoded only by the loader whose extension completed it.
    m_files["y.PNG"] = {'j'};
    m_files["y.jpg"] = {'j'};
    EXPECT_EQ(Load("y"), (Log{"open:y", "open:y.png", "open:y.PNG", "p:y.PNG", "open:y.jpg", "j:y.jpg"}));
    // A file that opens but nothing decodes still falls back to completed names.
    m_files["z"] = {'?'};
    m_files["z.png"] = {'p'};
    EXPECT_EQ(Load("z"), (Log{"open:z", "p:z", "j:z", "open:z.png", "p:z.png"}));
    EXPECT_EQ(Load("none", true), (Log{"open:none", "open:none.png", "open:none.PNG", "open:none.jpg"}));
}

TEST(ImageLoadersTest, LoadFromFileTriesEveryLoaderInOrder) {
    auto loaders = CImageLoaders::CreateStandard(nullptr);
    ASSERT_EQ(loaders->Loaders().size(), 3u);
    const std::vector<std::string> want = {"png", "PNG", "jpg", "jpeg", "JPG", "JPEG", "psd", "PSD"};
    std::vector<std::string> all;
    for (const auto& l : loaders->Loaders()) {
        std::vector<std::string> e;
        l->Extensions(e);
        all.insert(all.end(), e.begin(), e.end());
    }
    EXPECT_EQ(all, want);

    const Bytes psd = test::PsdComposite({{1}, {2}, {3}}, 1, 1, 0);
    CMemoryFile f(psd);
    f.seek(1, CFile::SEEK_FROM_START);  // loaders read from the start whatever the position
    CSurface s;
    ASSERT_FALSE(loaders->LoadFromFile(s, f));
    EXPECT_EQ(s.GetPixel({0, 0}) & 0xFFFFFF, 0x010203u);
    CMemoryFile junk(Bytes{1, 2, 3});
    EXPECT_TRUE(loaders->LoadFromFile(s, junk));
}

// Files held in a map whose reads are counted.
class CCountingFile : public CMemoryFile {
public:
    CCountingFile(const std::map<std::string, Bytes>& files, size_t& bytesRead)
        : m_files(files), m_bytesRead(bytesRead) {}
    bool open(const std::string& path) override {
        auto it = m_files.find(path);
        if (it == m_files.end()) return true;
        static_cast<CMemoryFile&>(*this) = CMemoryFile(it->second);
        return false;
    }
    size_t read(void* buffer, size_t n) override {
        const size_t got = CMemoryFile::read(buffer, n);
        m_bytesRead += got;
        return got;
    }

private:
    const std::map<std::string, Bytes>& m_files;
    size_t& m_bytesRead;
};

class CCountingFactory : public CFileFactory {
public:
    CCountingFactory(const std::map<std::string, Bytes>& files, size_t& bytesRead)
        : m_files(files), m_bytesRead(bytesRead) {}
    std::shared_ptr<CFile> create() const override {
        return std::make_shared<CCountingFile>(m_files, m_bytesRead);
    }

private:
    const std::map<std::string, Bytes>& m_files;
    size_t& m_bytesRead;
};

// Whichever loaders a file goes through, it is decoded once: a loader that refused it by its
// extension does not decode it again by content, and the others turn it away by its first bytes.
TEST(ImageLoadersTest, AFileIsReadAboutOnceWhicheverLoaderTakesIt) {
    std::vector<Bytes> rows;
    uint32_t noise = 1;
    for (int y = 0; y < 16; ++y) {
        Bytes row(32 * 4);
        for (uint8_t& b : row)
            b = uint8_t((noise = noise * 1103515245u + 12345u) >> 24);
        rows.push_back(row);
    }
    const Bytes png = test::PngFile({test::PngHeader(32, 16, 8, 6), test::PngData(rows)});
    // The header promises twice the rows the data holds: refused once all data is read.
    const Bytes cut = test::PngFile({test::PngHeader(32, 32, 8, 6), test::PngData(rows)});
    const Bytes jpeg = test::EncodeJpeg(64, 64, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x * y), 0};
    });
    ASSERT_GT(png.size(), 1000u);
    ASSERT_GT(jpeg.size(), 1000u);
    const std::map<std::string, Bytes> files = {{"cut.png", cut}, {"png.jpg", png}, {"jpeg.png", jpeg}};
    size_t bytesRead = 0;
    CImageLoaders loaders(std::make_shared<CCountingFactory>(files, bytesRead));
    const auto standard = CImageLoaders::CreateStandard(nullptr);
    for (const ImageLoaderPtr& l : standard->Loaders())
        ASSERT_FALSE(loaders.Register(l));
    for (const char* name : {"cut.png", "png.jpg", "jpeg.png"}) {
        SCOPED_TRACE(name);
        bytesRead = 0;
        CSurface s;
        EXPECT_EQ(loaders.LoadByName(s, name), std::string(name) == "cut.png");
        // Chunk headers walked before decoding, signatures, a header read twice: small change.
        EXPECT_LE(bytesRead, files.at(name).size() + 100);
    }
}

// Real files in a scratch game folder, opened through the default file factory.
class ImageLoadersDiskTest : public testing::CFileLayerTest {
protected:
    void put(const std::string& name, const Bytes& bytes) {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Loads by name; the width tells which fixture was found (0 on failure).
    int widthOf(const std::string& name) {
        CSurface s;
        if (m_loaders->LoadByName(s, name)) return 0;
        return s.GetWidth();
    }

    std::shared_ptr<CImageLoaders> m_loaders =
        CImageLoaders::CreateStandard(std::make_shared<CFileFactory>());
    // Each format with its own width.
    const Bytes m_png = test::PngFile({test::PngHeader(3, 1, 8, 0), test::PngData({{1, 2, 3}})});
    const Bytes m_jpg = test::EncodeJpeg(5, 2, 3, [](int, int) {
        return std::array<uint8_t, 4>{9, 9, 9, 0};
    });
    const Bytes m_psd = test::PsdComposite({{1, 1}, {2, 2}, {3, 3}}, 2, 1, 0);
};

TEST_F(ImageLoadersDiskTest, FindsEachFormatByExtensionContentAndCompletion) {
    put("pic.png", m_png);
    put("photo.png", m_jpg);  // misnamed: decoded by content
    put("doc.Psd", m_psd);    // no loader claims the spelling: decoded by content
    put("sub/dir/deep.jpeg", m_jpg);
    EXPECT_EQ(widthOf("pic.png"), 3);
    EXPECT_EQ(widthOf("photo.png"), 5);
    EXPECT_EQ(widthOf("doc.Psd"), 2);
    EXPECT_EQ(widthOf("pic"), 3);
    EXPECT_EQ(widthOf("sub\\dir\\deep"), 5);
    EXPECT_EQ(widthOf("missing"), 0);
    EXPECT_EQ(widthOf("photo.jpg"), 0);

    // Completion order: png before jpeg before psd; a broken earlier candidate is passed over.
    put("order.psd", m_psd);
    EXPECT_EQ(widthOf("order"), 2);
    put("order.jpeg", m_jpg);
    EXPECT_EQ(widthOf("order"), 5);
    put("order.png", Bytes{'n', 'o', 'p', 'e'});
    EXPECT_EQ(widthOf("order"), 5);
    put("order.png", m_png);
    EXPECT_EQ(widthOf("order"), 3);
}

}  // namespace
}  // namespace solvane
