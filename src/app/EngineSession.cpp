// Building a run: input, renderer, stage and engine in the order each needs the other.
#include "app/EngineSession.h"

#include "file/SolvanePackFile.h"

namespace solvane {

CEngineSession::~CEngineSession() {
    // The engine holds layers of the stage and reads the input; it goes first.
    m_engine.reset();
    m_context.input = nullptr;
}

void CEngineSession::Open(IWindow& window, IInputDevice& device, const CStage::COptions& stageOptions,
                          CRendererChoice* made) {
    m_input.emplace(device);
    m_context.input = &*m_input;
    bool noRenderer = false;
    if (made) {
        m_renderer = std::move(*made);
        noRenderer = !m_renderer.renderer;
    } else {
        noRenderer = CreateRenderer(&window, stageOptions, m_renderer);
    }
    m_pictures =
        !noRenderer && !m_stage.Initialize(&window, m_context.displayContext(m_renderer.renderer),
                                           std::make_shared<CSolvanePackFileFactory>(), stageOptions);
}

bool CEngineSession::Boot(IEngineHost& host, const CSolvane::TSettings& settings, bool reportRenderer,
                          const std::function<void(CSolvane&)>& prepare) {
    m_engine = std::make_unique<CSolvane>(host, *m_input, m_context, settings);
    if (m_pictures) m_engine->setStage(&m_stage);
    if (prepare) prepare(*m_engine);
    if (m_engine->reset(false)) return true;
    if (m_pictures && reportRenderer) ReportRenderer(*m_engine, m_renderer.gpuFailure, m_renderer.name);
    return false;
}

bool CEngineSession::Frame(uint64_t now, bool draw) {
    m_engine->onFrame(now);
    if (m_pictures && draw) m_stage.Draw();
    return !m_engine->exiting();
}

ENGINE_RESULT CEngineSession::Finish(const std::string& path, std::string& error) {
    // The picture of a runaway's last frame is still written: it shows where the game stood.
    const bool screenshotFailed = !path.empty() && (!m_pictures || m_stage.WriteScreenshot(path));
    if (m_engine && m_engine->stopReason() == CSolvane::STOP_RUNAWAY) {
        error = m_engine->toUtf8(m_engine->stopText());
        return ENGINE_RUNAWAY;
    }
    if (screenshotFailed) {
        error = path + ": the screenshot could not be written";
        return ENGINE_NO_SCREENSHOT;
    }
    return ENGINE_ENDED;
}

}  // namespace solvane
