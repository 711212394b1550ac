// An engine running a scratch game headless: a temporary game folder and save folder, a host and
// an input device that record what the engine asks of them, frames on a virtual clock and the log
// captured line by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/DynamicVariables.h"
#include "input/Input.h"
#include "input/SolvaneInput.h"
#include "script/EngineContext.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"

namespace solvane::testing {

class CTestHost : public IEngineHost {
public:
    void setCaption(const std::string& utf8) override { caption = utf8; }
    void showMessage(const std::string& c, const std::string& text) override {
        messages.push_back(c + ": " + text);
    }
    void toggleFullscreen() override { fullscreen = !fullscreen; }
    void toggleMinimize() override { minimized = !minimized; }
    bool isFullscreen() const override { return fullscreen; }
    bool isMinimized() const override { return minimized; }
    void setCursorVisible(bool visible) override { cursorVisible = visible; }
    // Records the address; with an opener set, starts that program the way the desktop's opener
    // would be started.
    bool openBrowser(const std::string& url, CChildProcesses& children) override {
        browsed.push_back(url);
        return !opener.empty() && OpenBrowser(url, children, opener);
    }

    std::string caption;
    std::vector<std::string> messages;
    std::vector<std::string> browsed;
    std::string opener;
    bool fullscreen = false;
    bool minimized = false;
    bool cursorVisible = true;
};

class CTestInputDevice : public IInputDevice {
public:
    bool hasFocus() const override { return true; }
    bool isKeyDown(int code) const override { return keys.count(code) != 0; }
    CInputBase::CWindowPoint cursorPosition() const override { return cursor; }
    bool isInClient(CInputBase::CWindowPoint) const override { return true; }
    void movePointer(CInputBase::CWindowPoint p) override {
        cursor = p;
        moved = true;
    }

    std::set<int> keys;
    CInputBase::CWindowPoint cursor{0, 0};
    bool moved = false;
};

class CEngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the game folder or the save folder (`/` separators), making its folders.
    std::string writeGame(const std::string& relative, const std::string& bytes);
    std::string writeSave(const std::string& relative, const std::string& bytes);
    // A pack archive of version 0 in the game folder, made the root archive.
    void writeRootArchive(const std::string& relative,
                          const std::vector<std::pair<std::string, std::string>>& entries);

    // Creates the engine with "main.iet" holding `script` and resets it; the game's encoding is
    // `charset` ("utf-8" or "Shift_JIS").
    void boot(const std::string& script, CSolvane::TSettings settings = {},
              const std::string& charset = "utf-8");
    // One frame, `ms` after the last one.
    void frame(uint64_t ms = 16);
    // Frames until `ms` have passed.
    void runFor(uint64_t ms);
    // Executes one element as the script would.
    void exec(const std::string& name, const CScriptBlock::ATTRIBUTE_LIST& attributes = {});

    CSolvane& engine() { return *m_engine; }
    std::string var(const std::string& name) { return m_engine->variables().getString(name); }
    bool logHas(const std::string& text) const { return m_log.find(text) != std::string::npos; }
    const std::string& log() const { return m_log; }
    void clearLog() { m_log.clear(); }

    std::string m_root;
    std::string m_game;
    std::string m_save;
    uint64_t m_now = 10000;
    CTestHost m_host;
    CTestInputDevice m_device;
    // The engine's settings ("ini." names and folders), which a test may change before boot.
    CDynamicVariables m_settings;
    // What the engine shares with a stage a test makes: its settings, tweens and input.
    std::unique_ptr<CEngineContext> m_context;
    std::unique_ptr<CSolvaneInput> m_input;
    std::unique_ptr<CSolvane> m_engine;
    std::string m_log;
};

}  // namespace solvane::testing
