// The guard of one surface-cache use: given back on every way out of a scope unless handed on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "display/SurfaceUse.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane {
namespace {

// Every name but "missing" loads as a 1x1 image.
class COnePixelLoaders : public CImageLoaders {
public:
    bool LoadByName(ISurface& surface, const std::string& name) override {
        return name == "missing" || surface.Create(1, 1, ISurface::BITS_32, 0);
    }
};

class SurfaceUseTest : public ::testing::Test {
protected:
    CSurfaceManager manager{std::make_shared<test::CSurfaceOnlyRenderer>(),
                            std::make_shared<COnePixelLoaders>(), 1 << 20};
};

TEST_F(SurfaceUseTest, EveryWayOutGivesTheUseBack) {
    SurfacePtr kept;
    {
        CSurfaceUse use = CSurfaceUse::Acquire(manager, "a");
        ASSERT_TRUE(use);
        kept = use.get();
        EXPECT_EQ(manager.GetReferenceCount(kept), 1);
        CSurfaceUse moved = std::move(use);  // one use, still counted once
        EXPECT_FALSE(use);
        EXPECT_EQ(manager.GetReferenceCount(kept), 1);
        moved = CSurfaceUse::Acquire(manager, "b");  // assigning gives the old use back
        EXPECT_EQ(manager.GetReferenceCount(kept), 0);
    }
    EXPECT_TRUE(manager.GetActive().empty());
    EXPECT_FALSE(CSurfaceUse::Acquire(manager, "missing"));
}

TEST_F(SurfaceUseTest, HandedOnUseStaysCounted) {
    SurfacePtr held;
    {
        CSurfaceUse use = CSurfaceUse::Acquire(manager, "a");
        held = use.release();
        EXPECT_FALSE(use);
    }
    EXPECT_EQ(manager.GetReferenceCount(held), 1);
    manager.Release(held);
    // A surface the cache never handed out is left alone.
    { CSurfaceUse made(&manager, std::make_shared<CSurface>()); }
    EXPECT_TRUE(manager.GetActive().empty());
}

}  // namespace
}  // namespace solvane
