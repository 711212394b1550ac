// The headless engine fixture: folders, settings, boot, frames and the captured log.
#include "support/EngineFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Startup.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"

#include "file/DiskPath.h"
#include "file/TextEncoding.h"
#include "support/ArchiveBytes.h"

namespace solvane::testing {

namespace {

// Creates any missing parent folders first, so a nested relative path works in a fresh folder;
// writes the bytes in binary so line endings stay as given, and returns the joined path.
std::string WriteFile(const std::string& root, const std::string& relative, const std::string& bytes) {
    const std::filesystem::path p = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

}  // namespace

void CEngineFixture::SetUp() {
    m_context = std::make_unique<CEngineContext>(m_settings);
    std::string pattern = (std::filesystem::temp_directory_path() / "solvane-engine-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the name of the
    // folder it created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_game = m_root + "/game";
    m_save = m_root + "/save";
    std::filesystem::create_directories(m_game);
    std::filesystem::create_directories(m_save);

    // Defaults go in first so that the folder paths and debug settings written after them override
    // them.
    Startup::WriteConfigurationDefaults(m_settings);
    CDynamicVariables& dv = m_settings;
    dv.setString("GameDataPath", m_game);
    DiskPath::SetGameFolder(m_game);
    dv.setString("SaveDataPath", m_save);
    dv.setInt("ini.DebugMode", 1);
    dv.setInt("ini.DebugLevel", 2);
    // The pack file layer keeps its root archive, magic paths and caches in static state that
    // every test shares, so each test starts without a previous test's archive.
    CSolvanePackFile::SetRootArchive("");
    CSolvanePackFile::ClearMagicPaths();
    CPackFile::ClearCaches();
}

void CEngineFixture::TearDown() {
    // The engine goes first, since it was built holding references to the input and the context.
    m_engine.reset();
    m_input.reset();
    m_context.reset();
    CSolvanePackFile::SetRootArchive("");
    CPackFile::ClearCaches();
    DiskPath::SetGameFolder("");
    // Boot may have changed the script encoding, which is static, so it is put back to Shift_JIS.
    TextEncoding::SetScriptMultibyte(MULTIBYTE::SHIFT_JIS);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during TearDown.
    std::filesystem::remove_all(m_root, ec);
}

std::string CEngineFixture::writeGame(const std::string& relative, const std::string& bytes) {
    return WriteFile(m_game, relative, bytes);
}

std::string CEngineFixture::writeSave(const std::string& relative, const std::string& bytes) {
    return WriteFile(m_save, relative, bytes);
}

void CEngineFixture::writeRootArchive(const std::string& relative,
                                      const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::string out = test::VersionZeroArchive(entries);
    // The caches are cleared after the root archive changes, so later lookups read the new
    // archive.
    CSolvanePackFile::SetRootArchive(writeGame(relative, out));
    CPackFile::ClearCaches();
}

void CEngineFixture::boot(const std::string& script, CSolvane::TSettings settings,
                          const std::string& charset) {
    m_settings.setString("ini.Charset", charset);
    TextEncoding::SetScriptMultibyte(CharsetMultibyte(charset));
    writeGame("main.iet", script);
    CPackFile::ClearCaches();
    settings.headless = true;
    // The old engine is destroyed before m_input is replaced, so it never outlives the input it
    // refers to.
    m_engine.reset();
    m_input = std::make_unique<CSolvaneInput>(m_device);
    m_context->input = m_input.get();
    m_engine = std::make_unique<CSolvane>(m_host, *m_input, *m_context, settings);
    m_engine->setLogSink([this](const std::string& line) { m_log += line; });
    ASSERT_FALSE(m_engine->reset(false)) << m_log;
}

void CEngineFixture::frame(uint64_t ms) {
    m_now += ms;
    m_engine->onFrame(m_now);
}

// The last frame can run past end: from 10000, runFor(40) runs frames at 10016, 10032 and 10048.
void CEngineFixture::runFor(uint64_t ms) {
    const uint64_t end = m_now + ms;
    while (m_now < end)
        frame();
}

void CEngineFixture::exec(const std::string& name, const CScriptBlock::ATTRIBUTE_LIST& attributes) {
    CScriptBlock block(name, attributes, 1);
    m_engine->execTag(false, block);
}

}  // namespace solvane::testing
