// Applies arbitrary bytes as system.ini the way the start does: the settings, the save folder,
// the screen-saver choice, the renderer and window choices and the boot failure report; then plays
// a few frames of a small game with those settings on a software screen of the configured size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/EngineRun.h"
#include "app/RendererChoice.h"
#include "app/Startup.h"
#include "file/SolvanePackFile.h"
#include "platform/WindowGeometry.h"
#include "stage/Stage.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

// A screen larger than this is played at the run's own small size: drawing a screen of a gigabyte
// (which the surfaces allow) tells nothing about the reader and only slows the run to a halt.
constexpr int64_t MAX_PLAYED_PIXELS = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::WriteScratch("game/main.iet",
                           "[var name=\"t.a\" data=\"1\"]\nhello@\n[jump file=\"sub.iet\"]\n");
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CDynamicVariables v;
    Startup::WriteConfigurationDefaults(v);
    const MULTIBYTE mode = Startup::ApplyConfiguration(text, v);
    Check(mode == MULTIBYTE::UTF_8 || mode == MULTIBYTE::SHIFT_JIS);
    (void)Startup::GameTextToUtf8(v.getString("ini.ScreenSaverTitle"), mode);
    for (const char* argument : {"", "p", "s", "c"}) {
        CCommandLine::ARGUMENTS arguments;
        if (*argument) arguments[argument] = "";
        (void)Startup::ScreenSaverAction(v.getBool("ini.ScreenSaver"), arguments);
    }

    for (bool writable : {true, false}) {
        Startup::CSaveFolderInputs in;
        in.currentFolder = fuzz::ScratchFolder();
        in.savePath = v.getString("ini.SavePath");
        in.csidl = v.getInt("ini.SavePathCSIDL");
        in.mode = mode;
        in.gameFolder = fuzz::ScratchFolder() + "/game";
        in.gameFolderWritable = writable;
        const std::string folder = Startup::ChooseSaveFolder(in);
        Check(!folder.empty() && folder[0] == '/');
    }

    CStage::COptions options = CStage::COptions::FromSettings(v);
    (void)ChooseRenderer(v, options);
    const CRendererRequest request = CRendererRequest::FromSettings(v);
    (void)request;
    for (const auto& desktop : {std::pair{1920, 1080}, std::pair{640, 480}, std::pair{1, 1}}) {
        const TWindowBox box =
            FitToDesktop(options.width, options.height, 16, 40, desktop.first, desktop.second);
        if (box.width > 0) Check(box.width <= std::max(options.width, desktop.first));
        if (box.height > 0) Check(box.height <= std::max(options.height, desktop.second));
        int width = options.width;
        int height = options.height;
        if (options.height > 0)
            KeepAspect(options.width, options.height, float(options.width) / float(options.height), width,
                       height);
    }
    CSolvanePackFile::SetRootArchive("");
    (void)Startup::BootFailureReport(v, mode);

    fuzz::TGameRun run;
    run.frames = 3;
    run.elementBudget = 1000;
    run.input = "1 click 10 10\n2 key Escape\n";
    run.configure = [text](CDynamicVariables& settings) {
        (void)Startup::ApplyConfiguration(text, settings);
        const int64_t w = settings.getInt("ini.Width");
        const int64_t h = settings.getInt("ini.Height");
        if ((w > 0 ? w : 800) * (h > 0 ? h : 600) > MAX_PLAYED_PIXELS) {
            settings.setInt("ini.Width", 64);
            settings.setInt("ini.Height", 48);
        }
    };
    (void)fuzz::PlayGame(run);
    return 0;
}
