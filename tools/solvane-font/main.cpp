// solvane-font: the engine's fonts from the command line. Lists the installed faces a game can
// name, prints a font property set as scripts see it, and draws a line of text through the glyph
// renderer into a PNG picture (title cards, checks of a face or a rendered font file).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RendererChoice.h"
#include "app/Startup.h"
#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "font/FontCacheDump.h"
#include "font/FontCatalogue.h"
#include "font/FontProperty.h"
#include "font/FontRenderer.h"
#include "font/FreeTypeFont.h"
#include "font/GlyphLayer.h"
#include "font/RenderedFont.h"
#include "font/SystemFont.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "render/ImageLoaders.h"
#include "render/image/Png.h"
#include "script/SolvaneParser.h"

namespace {

using namespace solvane;

// Parses the command line into one options record, opens the game or the current folder, then runs
// one of three commands. list prints the catalogue's face names that the game's charset can
// encode. property prints the font property set that a font element with the given attributes
// yields. render builds glyph images through the engine's renderer and writes them to a PNG.
// Command-line text is UTF-8 and is converted to the game's encoding, or for render to the
// --charset one, before the engine sees it, and back to UTF-8 for printing.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: solvane-font [--game GAME] list [--monospace] [--vertical]\n"
    "       solvane-font [--game GAME] property ATTRIBUTES\n"
    "       solvane-font [--game GAME] render [--renderer software|opengl] [--charset utf-8|shift_jis]\n"
    "                    [--background RRGGBB] [--dump DIR] [--restore FOLDER] --out FILE.png\n"
    "                    ATTRIBUTES TEXT\n"
    "GAME is a game folder or a .pfs archive: its CHARSET, FONT_ALIAS entries and files (font files,\n"
    "rendered font files) are used. ATTRIBUTES are those of a \"font\" element, e.g.\n"
    "'face=\"DejaVu Sans\" size=24 color=FFCC00 style=\"outline,shadow\"'. ATTRIBUTES and TEXT are\n"
    "UTF-8 and are converted to the charset (the game's; utf-8 without a game). render draws each\n"
    "glyph at 8 pixels from the top and left edges onto the background (default 000000).\n";

int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "solvane-font: %s\n", problem.c_str());
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

int Fail(const std::string& problem) {
    std::fprintf(stderr, "solvane-font: %s\n", problem.c_str());
    return EXIT_FAILED;
}

struct TOptions {
    std::string game;
    std::string command;
    bool monospace = false;
    bool vertical = false;
    std::string renderer = "software";
    std::string charset;  // "" takes the game's
    uint32_t background = 0;
    std::string dump;
    std::string restore;
    std::string out;
    std::vector<std::string> words;  // ATTRIBUTES, TEXT
};

// Needs exactly six hex digits: "FFCC00" gives 0xFFCC00. Returns true on failure and leaves colour
// unchanged. end must reach the terminator, so any non-hex character fails.
bool ParseColour(const std::string& text, uint32_t& colour) {
    if (text.size() != 6) return true;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return true;
    colour = static_cast<uint32_t>(value);
    return false;
}

// Options may stand anywhere; true on a usage error, with `problem` set.
bool ParseArguments(int argc, char** argv, TOptions& o, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it. At the end of the
        // list it sets problem instead, for example to "--game needs a value".
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                problem = a + " needs a value";
                return true;
            }
            out = argv[++i];
            return false;
        };
        if (a == "--game") {
            if (value(o.game)) return true;
        } else if (a == "--monospace") {
            o.monospace = true;
        } else if (a == "--vertical") {
            o.vertical = true;
        } else if (a == "--renderer") {
            if (value(o.renderer)) return true;
            if (o.renderer != "software" && o.renderer != "opengl") {
                problem = "--renderer takes software or opengl";
                return true;
            }
        } else if (a == "--charset") {
            if (value(o.charset)) return true;
            if (o.charset != "utf-8" && o.charset != "shift_jis") {
                problem = "--charset takes utf-8 or shift_jis";
                return true;
            }
        } else if (a == "--background") {
            std::string text;
            if (value(text)) return true;
            if (ParseColour(text, o.background)) {
                problem = "--background takes RRGGBB";
                return true;
            }
        } else if (a == "--dump") {
            if (value(o.dump)) return true;
        } else if (a == "--restore") {
            if (value(o.restore)) return true;
        } else if (a == "--out") {
            if (value(o.out)) return true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            problem = "unknown option " + a;
            return true;
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.words.push_back(a);
        }
    }
    if (o.command.empty()) {
        problem = "no command";
        return true;
    }
    return false;
}

// The game's folder, archive and configuration, as the engine takes them at start. Without a game
// the current folder serves files and the text is UTF-8. Returns the game's text encoding.
MULTIBYTE OpenGame(const std::string& game, CDynamicVariables& settings) {
    const std::string current = Platform::CurrentFolder();
    // Without a game only the file folder and GameDataPath are set and no configuration is read,
    // so the charset is UTF-8.
    if (game.empty()) {
        DiskPath::SetGameFolder(current);
        settings.setString("GameDataPath", current);
        return MULTIBYTE::UTF_8;
    }
    const Startup::CGameLocation location = Startup::LocateGame(game, Platform::ExecutablePath(), current);
    // GameDataPath and the file folder are set before the configuration is read. The root archive
    // is chosen from the located game and the executable path.
    settings.setString("GameDataPath", location.folder);
    DiskPath::SetGameFolder(location.folder);
    CSolvanePackFile::SetRootArchive(Startup::ChooseRootArchive(location, Platform::ExecutablePath()));
    (void)Startup::ReadConfiguration(settings);
    return CharsetMultibyte(settings.getString("ini.Charset"));
}

// UTF-8 from the command line in the text's encoding; true when it has no Shift_JIS form.
bool ToEncoding(const std::string& utf8, MULTIBYTE mode, std::string& out) {
    if (mode == MULTIBYTE::UTF_8) {
        out = utf8;
        return false;
    }
    return TextEncoding::Utf8ToSjis(utf8, out);
}

std::string FromEncoding(const std::string& text, MULTIBYTE mode) {
    return mode == MULTIBYTE::UTF_8 ? text : TextEncoding::SjisToUtf8Lossy(text);
}

// ATTRIBUTES read as those of a "font" element into the default property set.
bool ReadProperty(const std::string& attributes, MULTIBYTE mode, CFontProperty& property,
                  std::string& problem) {
    std::string text;
    // "size=24" becomes "[font size=24]", which the script parser reads as one element. The
    // wrapper is ASCII, so only the user's own text can fail the Shift_JIS conversion.
    if (ToEncoding("[font " + attributes + "]", mode, text)) {
        problem = "the attributes cannot be written in Shift_JIS";
        return true;
    }
    CSolvaneParser parser;
    parser.parse(text, mode);
    // Anything other than a single block, or any parser warning at all, refuses the attributes.
    if (parser.script().blocks.size() != 1 || !parser.warnings().empty()) {
        problem = "cannot read the attributes as a font element's: " + attributes;
        return true;
    }
    // std::less<> lets find take the string_view names asked for without building a string.
    // emplace keeps the first value when a key is given twice.
    std::map<std::string, std::string, std::less<>> values;
    for (const auto& attribute : parser.script().blocks[0])
        values.emplace(std::string(attribute.key), std::string(attribute.value));
    // Names that were not given return nullptr. The pointers handed out point into values, which
    // lives until this function returns.
    property.ReadAttributes([&values](std::string_view name) -> const std::string* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    });
    return false;
}

int List(const TOptions& o, MULTIBYTE mode) {
    for (const std::string& name : CFontCatalogue::Instance().List(o.monospace, o.vertical)) {
        // Names the game could not write are names it cannot use.
        std::string text;
        if (ToEncoding(name, mode, text)) continue;
        // The UTF-8 name is printed; the converted text only served as the test. Under UTF-8 the
        // conversion never fails, so every catalogue name is printed.
        std::printf("%s\n", name.c_str());
    }
    return EXIT_OK;
}

int Property(const TOptions& o, MULTIBYTE mode) {
    if (o.words.size() != 1) return Usage("property takes one ATTRIBUTES argument");
    CFontProperty property(mode);
    std::string problem;
    if (ReadProperty(o.words[0], mode, property, problem)) return Fail(problem);
    // ToText gives the set in the text encoding; SjisToUtf8Lossy turns it back into UTF-8 for the
    // terminal when that encoding is Shift_JIS.
    std::printf("%s\n", FromEncoding(property.ToText(), mode).c_str());
    return EXIT_OK;
}

// A picture of the text: each glyph image drawn as a layer at (8 + pen, 8), the pen moving by the
// image's width and the kerning.
int Render(const TOptions& o, MULTIBYTE gameMode) {
    if (o.words.size() != 2) return Usage("render takes ATTRIBUTES and TEXT");
    if (o.out.empty()) return Usage("render needs --out FILE.png");
    // --charset replaces the game's encoding for the attributes, the text and the character
    // decoder alike.
    const MULTIBYTE mode = o.charset.empty() ? gameMode : CharsetMultibyte(o.charset);
    CFontProperty property(mode);
    std::string problem;
    if (ReadProperty(o.words[0], mode, property, problem)) return Fail(problem);
    std::string text;
    if (ToEncoding(o.words[1], mode, text)) return Fail("the text cannot be written in Shift_JIS");

    // The 16 by 16 headless window only hosts the renderer; the picture is drawn into an
    // off-screen target whose size is worked out later.
    CHeadlessWindow window(16, 16);
    CStage::COptions options;
    options.tryGpu = o.renderer == "opengl";
    CRendererChoice choice;
    if (CreateRenderer(&window, options, choice)) return Fail("no renderer");
    // CreateRenderer may fall back to software. When opengl was asked for, a fallback is reported
    // as a failure with the GPU's reason instead of drawing in software.
    if (options.tryGpu && choice.software) return Fail("OpenGL is not available: " + choice.gpuFailure);
    const RendererPtr& renderer = choice.renderer;

    auto files = std::make_shared<CSolvanePackFileFactory>();
    std::vector<FontPtr> fonts{std::make_shared<CFreeTypeFont>(files),
                               std::make_shared<CRenderedFont>(CImageLoaders::CreateStandard(files), files),
                               std::make_shared<CSystemFont>()};
    CFontRenderer glyphs(fonts, renderer);
    glyphs.SetEncoding(mode);
    // Restoring happens before any font is set or any glyph is drawn.
    if (!o.restore.empty()) {
        FontCacheDump::TLoadResult loaded;
        if (FontCacheDump::Load(renderer, *files, o.restore, "", loaded, problem))
            return Fail("cannot restore the glyph cache from " + o.restore + ": " + problem);
    }
    const int style = property.style;
    // SetFont returns true on failure; each style bit is passed on as its own flag.
    if (glyphs.SetFont(property.face, property.size, style & CTextProperty::STYLE_BOLD,
                       style & CTextProperty::STYLE_ITALIC, style & CTextProperty::STYLE_UNDERLINE,
                       style & CTextProperty::STYLE_STRIKEOUT))
        return Fail("no font for face \"" + FromEncoding(property.face, mode) + "\" at size " +
                    std::to_string(property.size));
    glyphs.SetShadow(style & CTextProperty::STYLE_SHADOW);
    glyphs.SetOutline(style & CTextProperty::STYLE_OUTLINE);

    std::vector<CGlyphLayer> layers;
    float pen = 0;
    float tallest = property.size;
    // DecodeChar reads one character in the chosen encoding, and i moves on by the byte length it
    // reports.
    for (size_t i = 0; i < text.size();) {
        const TDecodedChar c = glyphs.DecodeChar(text.data() + i, text.size() - i);
        i += c.length;
        const CFontRenderer::CClippedSurface image =
            glyphs.GetGlyphImage(c.code, property.color, property.shadowColor, property.outlineColor);
        // Empty images are skipped without moving the pen.
        if (image.IsEmpty()) continue;
        layers.emplace_back(*renderer, image, property.layerMode);
        layers.back().SetPosition(8 + pen, 8);
        // Glyphs 20 and 22 wide with kerning 2 land at x 8 and 30, leaving the pen at 46.
        pen += image.GetWidth() + property.kerning;
        tallest = std::max(tallest, image.GetHeight());
    }
    // This leaves 8 pixels of margin on each side: a pen of 46 gives a width of 62, and a negative
    // pen from kerning counts as 0. The height starts from the font size, so a text with no
    // visible glyph still gives a picture 16 + size pixels tall.
    const int width = 16 + static_cast<int>(std::ceil(std::max(pen, 0.0f)));
    const int height = 16 + static_cast<int>(std::ceil(tallest));

    SurfacePtr background = renderer->CreateSurface();
    SurfacePtr target = renderer->CreateSurface();
    // Create returns true on failure. The background is a plain 32-bit page; the target is a
    // 32-bit page with alpha that can be drawn into.
    if (background->Create(width, height, ISurface::BITS_32, 0) ||
        target->Create(width, height, ISurface::BITS_32_ALPHA, ISurface::FLAG_RENDER_TARGET))
        return Fail("cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height));
    // The alpha byte is forced to FF, so 102030 becomes 0xFF102030 and the background is opaque.
    background->Fill(0xFF000000u | o.background);
    CFontRenderer::CClippedSurface whole;
    whole.page = background;
    // whole presents the full background page as one clipped surface, so it can be drawn like any
    // glyph layer.
    whole.region = TRect<float>::FromSize(0, 0, static_cast<float>(width), static_cast<float>(height));
    CGlyphLayer backgroundLayer(*renderer, whole);

    // The background layer is drawn first and the glyphs over it, all into target. The render
    // target is reset before the scene ends.
    renderer->BeginScene();
    renderer->SetRenderTarget(target);
    backgroundLayer.Draw();
    for (CGlyphLayer& layer : layers)
        layer.Draw();
    renderer->SetRenderTarget(nullptr);
    renderer->EndScene();

    CSurface picture;
    if (picture.Create(width, height, ISurface::BITS_32, 0)) return Fail("out of memory");
    // Lock makes target's lines readable. Each line copies width times 4 bytes, one 32-bit pixel
    // per 4 bytes, into the plain picture that the PNG writer takes.
    target->Lock();
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.GetLine(y), target->GetLine(y), size_t(width) * 4);
    target->Unlock();
    CPng png;
    if (png.Write(picture, o.out)) return Fail("cannot write " + o.out);
    if (!o.dump.empty()) {
        // The cache is saved only after the PNG is written, so a failed save exits 1 with the
        // picture already in place.
        if (FontCacheDump::Save(o.dump, problem)) return Fail("cannot save the glyph cache: " + problem);
    }
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    std::string problem;
    if (ParseArguments(argc, argv, options, problem)) return Usage(problem);
    CDynamicVariables settings;
    // Defaults go into settings before OpenGame sets the game path and reads the game's
    // configuration.
    Startup::WriteConfigurationDefaults(settings);
    // The game is opened before the command is checked, so even an unknown command locates the
    // game before the usage message appears.
    const MULTIBYTE mode = OpenGame(options.game, settings);
    if (options.command == "list") return List(options, mode);
    if (options.command == "property") return Property(options, mode);
    if (options.command == "render") return Render(options, mode);
    return Usage("unknown command " + options.command);
}
