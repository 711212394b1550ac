// The pieces of one run that headless and windowed play build alike: the input object, the
// renderer and the stage, and the engine. The two loops differ only in window, device, clock and
// pacing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/EngineRun.h"
#include "app/RendererChoice.h"
#include "input/SolvaneInput.h"
#include "script/EngineContext.h"
#include "script/Solvane.h"
#include "stage/Stage.h"

namespace solvane {

class IInputDevice;
class IWindow;

class CEngineSession {
public:
    explicit CEngineSession(CEngineContext& context) : m_context(context) {}
    CEngineSession(const CEngineSession&) = delete;
    CEngineSession& operator=(const CEngineSession&) = delete;
    ~CEngineSession();

    // The input object on `device`, the renderer bound to `window` (`made` when the caller made it
    // with the window, else made here) and the stage around it. Without a renderer the run goes on
    // without pictures.
    void Open(IWindow& window, IInputDevice& device, const CStage::COptions& stageOptions,
              CRendererChoice* made = nullptr);
    // The engine, reset to its boot state. `reportRenderer` logs which renderer draws. True when the
    // boot script cannot be loaded.
    // `prepare` runs on the new engine before its reset.
    [[nodiscard]] bool Boot(IEngineHost& host, const CSolvane::TSettings& settings, bool reportRenderer,
                            const std::function<void(CSolvane&)>& prepare = {});
    // One frame at `now`: the engine always runs; the picture is drawn when there are pictures,
    // `draw` is set and something that draws changed (an idle frame leaves the window as it is).
    // False once the game ends.
    bool Frame(uint64_t now, bool draw);
    // Writes the screenshot that `path` names ("" for none): ENGINE_NO_SCREENSHOT with the error
    // when it cannot be written; ENGINE_RUNAWAY with what ran when the engine stopped a runaway.
    ENGINE_RESULT Finish(const std::string& path, std::string& error);

    CSolvaneInput& input() { return *m_input; }
    CStage& stage() { return m_stage; }
    CSolvane& engine() { return *m_engine; }
    bool pictures() const { return m_pictures; }
    const CRendererChoice& renderer() const { return m_renderer; }

private:
    CEngineContext& m_context;
    std::optional<CSolvaneInput> m_input;
    CRendererChoice m_renderer;
    CStage m_stage;
    bool m_pictures = false;
    std::unique_ptr<CSolvane> m_engine;
};

}  // namespace solvane
