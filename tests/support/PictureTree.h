// The layer tree that the picture tests draw on either renderer, built from the images that their
// fixtures write into a folder: a background, a translucent ball, checkers in the add, multiply,
// screen and colour-key modes, a turned and scaled checker, a masked ball and a ball under a rule.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "display/SolvaneLayer.h"
#include "render/SurfaceManager.h"

namespace solvane::test {

// A surface layer showing `file` of `dir` (taken through the surface cache) at (x, y), inserted
// into `root` at `path`.
inline std::shared_ptr<CSolvaneLayer> AddPictureLayer(const std::shared_ptr<CSurfaceManager>& surfaces,
                                                      CSolvaneLayer& root, const std::filesystem::path& dir,
                                                      const std::string& path, const std::string& file,
                                                      float x, float y) {
    LayerPtr surface = root.GetContext()->CreateLayer();
    SurfacePtr image = surfaces->Acquire((dir / file).string());
    EXPECT_TRUE(image) << file;
    surface->SetImage(image);
    auto layer =
        std::make_shared<CSolvaneLayer>(root.GetContext(), CLayerSet::KIND_SURFACE,
                                        std::dynamic_pointer_cast<IDisplayObject>(surface), surfaces);
    layer->SetLeft(x);
    layer->SetTop(y);
    EXPECT_FALSE(root.SetChild(path, layer)) << path;
    return layer;
}

// Layers "0" to "5" of the tree ("back.png", "ball.png", "checker.png" and the 8-bit "rule.png"
// of `dir`), one of them turned and scaled.
inline void AddPictureTree(const std::shared_ptr<CSurfaceManager>& surfaces, CSolvaneLayer& root,
                           const std::filesystem::path& dir) {
    const auto add = [&](const std::string& path, const std::string& file, float x, float y) {
        return AddPictureLayer(surfaces, root, dir, path, file, x, y);
    };
    add("0", "back.png", 0, 0);
    add("1", "ball.png", 4, 4)->SetAlpha(200 / 255.0f);
    const int modes[] = {MODE_ADD, MODE_MULTIPLY, MODE_SCREEN, MODE_COLORKEY};
    for (int i = 0; i < 4; ++i) {
        auto layer = add("2.m" + std::to_string(i), "checker.png", 56.0f + 26 * i, 4);
        layer->SetLayerMode(modes[i]);
        if (modes[i] == MODE_COLORKEY) layer->SetColorKey(0xFF00FF);
    }
    auto turned = add("3", "checker.png", 20, 52);
    turned->SetAnchorX(12);
    turned->SetAnchorY(12);
    turned->SetRotate(30);
    turned->SetXScale(1.5f);
    turned->SetYScale(1.25f);

    SurfacePtr mask = surfaces->Acquire((dir / "rule.png").string());
    EXPECT_TRUE(mask && mask->GetPixelBits() == ISurface::BITS_8);
    add("4", "ball.png", 60, 40)->SetMask(mask);
    auto ruled = add("5", "ball.png", 104, 40);
    ruled->SetMask(mask);
    ruled->SetRuleParams(16, 128);
}

}  // namespace solvane::test
