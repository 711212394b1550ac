// The text layer of message layers: besides the text it holds links, stretches of text that glow
// while the pointer is over them and run an action when clicked.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "display/Layer.h"
#include "display/TextLayer.h"

namespace solvane {

class CLinkableTextLayer : public CTextLayer {
public:
    // What a click on a link runs. It is called from the layer's update pass, the pass in which
    // layers fire their pointer handlers, so a handler of a layer event fits here unchanged.
    using Action = std::function<void()>;

    // Highlight surfaces are at most this many pixels a side (a huge kerning or line spacing from
    // a script must not make huge surfaces).
    static constexpr int MAX_HIGHLIGHT_SIDE = 1024;
    // The pulse: alpha from 0 to this and back, each way in HIGHLIGHT_TIME milliseconds.
    static constexpr float HIGHLIGHT_ALPHA = 0.5f;
    static constexpr int HIGHLIGHT_TIME = 500;

    // A character with, when it was made inside a link, a white layer over its line band that is
    // added onto the text while the link glows and that takes the pointer events.
    class CLinkableOneChar : public COneChar {
    public:
        CLinkableOneChar() = default;
        CLinkableOneChar(const CLinkableOneChar&) = default;

        // The copy has no running highlight; it takes pointer events when the original did.
        IDisplayObject* Clone(bool copyState) const override;
        void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
        void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

        // Both only with a highlight layer.
        void EnableEvents();
        void DisableEvents();
        void StartHighlight();
        // Lets the running pulse finish its current swing at alpha 0.
        void StopHighlight();
        void OnClick() { clicked = true; }
        void OnRollover() { hovered = true; }
        void OnRollout() { hovered = false; }

        bool EventsEnabled() const;

        bool clicked = false;
        bool hovered = false;
        LayerPtr highlight;  // null for a character made outside a link
        int highlightTween = 0;
        CTweenRegistry* tweens = nullptr;  // where the pulse runs; null: no pulse

    private:
        void stopTween();
        std::shared_ptr<bool> m_stopRequest;  // shared with the running pulse
    };
    using LinkableCharPtr = std::shared_ptr<CLinkableOneChar>;

    // One link: its characters glow together and a click on any of them runs the action once.
    class COneLink {
    public:
        COneLink(CLinkableTextLayer* owner_, Action action_) : owner(owner_), action(std::move(action_)) {}
        virtual ~COneLink() = default;
        // Once a frame: follows the pointer over the characters and runs a click.
        virtual void Tick();

        CLinkableTextLayer* owner;
        std::vector<LinkableCharPtr> characters;
        Action action;
        bool highlighted = false;
    };
    using LinkPtr = std::shared_ptr<COneLink>;

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fonts, DisplayContextPtr context);
    ~CLinkableTextLayer() override;

    // The copy has links of its own over its own characters, with the same actions, none glowing.
    IDisplayObject* Clone(bool copyState) const override;
    // An open link ends at the next frame of the layer, so a link never runs past a click wait.
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

    [[nodiscard]] bool PlaceBlock(const BlockPtr& block) override;
    // The links of the old page go with it.
    void NewPage(const std::vector<CTweenInfo>& outInfos) override;
    CharPtr CreateChar(uint32_t code, bool ruby) override;

    // Kept for the script; nothing here reads it.
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    // Closes an open link and opens a new one: the characters made until EndLink belong to it.
    void BeginLink(Action action);
    void EndLink() { m_linkOpen = false; }
    void EnableLinks();
    // The links stop glowing and take no pointer events until EnableLinks.
    void DisableLinks();
    // Every link's Tick, in the order they were opened.
    void Tick();

    bool IsLinkOpen() const { return m_linkOpen; }
    const std::vector<LinkPtr>& GetLinks() const { return m_links; }

protected:
    CLinkableTextLayer(const CLinkableTextLayer&) = default;

private:
    LayerPtr makeHighlight(float advance, bool ruby) const;

    bool m_flag = true;
    bool m_linkOpen = false;
    std::vector<LinkPtr> m_links;
    // Cleared when the layer goes, so a frame whose link action removed the layer stops at once.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace solvane
