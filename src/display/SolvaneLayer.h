// The layer scripts work with: a layer container that also knows the surface cache and the engine,
// applies the script's layer properties, remembers its tweens and edits its pixels.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/LayerProperties.h"
#include "display/LayerSet.h"
#include "display/PixelEdit.h"

namespace solvane {

class CSurfaceManager;
class CTweenRegistry;

class CSolvaneLayer : public CLayerSet {
public:
    // Full path -> layer.
    using LayerTable = std::map<std::string, LayerPtr>;

    // Messages of the pixel operations (UTF-8).
    static constexpr const char* kNoSurface = pixeledit::kNoSurface;
    static constexpr const char* kCannotEdit = pixeledit::kCannotEdit;
    static constexpr const char* kFrameWithoutSurface =
        "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
    static constexpr const char* kFrameCannotEdit =
        "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";

    // Surfaces: every surface of the surface cache that this layer's bodies hold (images, masks,
    // animation frames, the intermediate mask) stands for one use counted by the cache. The layer
    // gives that use back when it stops holding the surface: when an image or mask is replaced
    // through the layer, when Commit drops an old body, when a private copy replaces a cached
    // image, and when the layer is destroyed. Tweens the layer remembers run in the context's
    // registry.
    CSolvaneLayer(DisplayContextPtr context, std::shared_ptr<CSurfaceManager> surfaces);
    CSolvaneLayer(DisplayContextPtr context, int kind, std::shared_ptr<IDisplayObject> body,
                  std::shared_ptr<CSurfaceManager> surfaces);
    // Stops the remembered tweens and gives the held surfaces back to the cache.
    ~CSolvaneLayer() override;

    // A kind-0 layer with the same renderer, cache and engine.
    IDisplayObject* Clone(bool copyState) const override;
    // With the immediate flag: the current body, nothing copied.
    std::shared_ptr<IDisplayObject> GetEditableBody() override;
    // On a container: passed to every child of both states, so one call reaches a whole subtree.
    void SetEventEnabled(int event, bool enabled) override;
    void SetImage(const SurfacePtr& image) override;
    void SetMask(const SurfacePtr& mask) override;

    // The layer at `path` below this one (this layer itself for an empty path) and everything
    // below it, under their full paths: `prefix` joined with `path` and the child names. Both
    // states' children are collected.
    virtual void CollectLayers(const std::string& prefix, LayerTable& table, std::string_view path);
    void CollectLayers(LayerTable& table, std::string_view path) {
        CollectLayers(std::string(), table, path);
    }
    // The properties present, in their fixed order, onto the editable body.
    virtual void ApplyProperties(const CLayerProperties& properties);
    // Tween ids started on this layer (0 and repeats are ignored).
    virtual void RememberTween(int id);
    virtual void StopTweens();
    // Final values and completion actions, then forgotten.
    virtual void FinishTweens();
    virtual bool IsVideoPlaying() const { return false; }
    // Kind 2: suspending turns dragging off where it is on and remembers that; resuming turns it
    // back on only there. A container passes the call to every pending child.
    virtual void SuspendDrag(bool suspend);
    // One pixel operation on one surface; the message, empty on success.
    virtual std::string EditPixels(ISurface& surface, const CPixelEdit& edit);
    // The pixel operation on every image of the layer (a surface layer's image, every frame of an
    // animation). Images shared with the surface cache are replaced by private copies first, so
    // the cached image stays as it is (and is given back). The message, empty on success.
    virtual std::string EditLayerPixels(const CPixelEdit& edit);

    float GetRememberedAlpha() const { return m_rememberedAlpha; }
    void SetRememberedAlpha(float alpha) { m_rememberedAlpha = alpha; }
    bool GetImmediate() const { return m_immediate; }
    void SetImmediate(bool immediate) { m_immediate = immediate; }
    const std::shared_ptr<CSurfaceManager>& GetSurfaceManager() const { return m_surfaces; }
    const std::vector<int>& GetTweens() const { return m_tweens; }

protected:
    void OnBodyReleased(const std::shared_ptr<IDisplayObject>& old) override;

private:
    // Every surface the bodies of both states hold, each once.
    void HeldSurfaces(std::vector<SurfacePtr>& out) const;
    // Gives back those of `before` that the layer no longer holds.
    void ReleaseDropped(const std::vector<SurfacePtr>& before);
    void CollectChildren(const std::string& key, LayerTable& table, int depth) const;

    float m_rememberedAlpha = 1.0f;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    bool m_immediate = false;
    std::vector<int> m_tweens;
    // Dragging suspended by SuspendDrag, per state: [0] current, [1] pending.
    bool m_dragSuspended[2] = {false, false};
};

}  // namespace solvane
