// The property set a message layer draws its text with (rectangle, transforms, faces, sizes,
// spacing, colours, decoration): read from a "font" element's attributes, written back as an
// element's text form for scripts, and saved with the game state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Multibyte.h"
#include "file/Serializer.h"

namespace solvane {

// The fields alone, without virtual operations, so that the text layout can hold and copy them
// as plain values.
struct CTextProperty {
    enum STYLE {
        STYLE_SINGLE = 1,
        STYLE_SHADOW = 2,
        STYLE_OUTLINE = 4,
        STYLE_BOLD = 8,
        STYLE_ITALIC = 16,
        STYLE_UNDERLINE = 32,
        STYLE_STRIKEOUT = 64,
    };
    enum ALIGN { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_EQUALIZE = 3 };

    // The faces start as the gothic face every game can name, in the bytes of the game's text.
    explicit CTextProperty(MULTIBYTE encoding = MULTIBYTE::SHIFT_JIS);
    // "ＭＳ ゴシック" in the given encoding.
    static std::string DefaultFace(MULTIBYTE encoding);

    float left = 0;
    float top = 0;
    float width = 640;
    float height = 480;
    float entireAnchorX = 0;
    float entireAnchorY = 0;
    bool anchorCenter = true;
    float entireAlpha = 1.0f;  // 0..1
    float entireXScale = 1.0f;
    float entireYScale = 1.0f;
    float entireRotate = 0;  // degrees
    int32_t layerMode = 0;   // 0 normal, 1 add, 2 multiply, 4 screen
    bool visible = true;
    float alpha = 1.0f;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float rotate = 0;
    std::string face;
    std::string rubyFace;
    uint8_t size = 24;
    uint8_t rubySize = 8;
    float spaceTop = 0;
    float spaceMiddle = 0;
    float spaceBottom = 0;
    float kerning = 0;
    float rubyKerning = 0;
    uint32_t color = 0xFFFFFF;  // 0xRRGGBB
    uint32_t shadowColor = 0;
    uint32_t outlineColor = 0;
    int32_t align = ALIGN_LEFT;
    int32_t style = 0;  // STYLE bits
    bool vertical = false;
    bool hung = true;
};

class CFontProperty : public ISerializable, public CTextProperty {
public:
    // An attribute's value, or null when the element does not have the attribute.
    using AttributeLookup = std::function<const std::string*(std::string_view name)>;

    explicit CFontProperty(MULTIBYTE encoding = MULTIBYTE::SHIFT_JIS) : CTextProperty(encoding) {}

    // Every attribute present replaces its field; absent ones leave their field as it is.
    void ReadAttributes(const AttributeLookup& attribute);
    // The text form of a "font" element holding every field: "font,left,0,top,0,...".
    std::string ToText() const;

    void save(CSerializer& s) const override;
    void load(CSerializer& s) override;

    // The saved form's version, written first.
    static constexpr int32_t FORMAT_VERSION = 1;
};

}  // namespace solvane
