// The surface cache over a counting fake loader: sharing, release into the cache, eviction order,
// forgetting, and the byte total.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/SurfaceManager.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane {
namespace {

using CFakeRenderer = test::CSurfaceOnlyRenderer;

// "Files" are names with a size; every load is counted per name.
class CCountingLoaders : public CImageLoaders {
public:
    // Each test name maps to a width and height; the loader makes a 32-bit alpha surface of that
    // size, so a 5x5 image is 100 bytes and the 10x10 one is 400.
    std::map<std::string, std::pair<int, int>> files;
    // Counts every LoadByName call per name, failed ones included, which is how the tests tell a
    // cache hit from a reload.
    std::map<std::string, int> loads;

    bool LoadByName(ISurface& surface, const std::string& name) override {
        ++loads[name];
        auto it = files.find(name);
        // An unknown name returns true, the same failure value that Create gives, with nothing
        // created.
        if (it == files.end()) return true;
        return surface.Create(it->second.first, it->second.second, ISurface::BITS_32_ALPHA, 0);
    }
};

// Three 5x5 images of 100 bytes each, and one of 400.
struct TCache {
    // Both are shared pointers so that the manager holds them while the test can still reach them,
    // for example to swap the renderer's make function.
    std::shared_ptr<CFakeRenderer> renderer = std::make_shared<CFakeRenderer>();
    std::shared_ptr<CCountingLoaders> loaders = std::make_shared<CCountingLoaders>();
    CSurfaceManager manager;

    // The manager is declared after renderer and loaders, so both already exist when its
    // constructor receives them.
    explicit TCache(int64_t limit) : manager(renderer, loaders, limit) {
        // A.png differs from a.png only by case; it also serves as a fifth distinct name in the
        // overflow test.
        loaders->files = {{"a.png", {5, 5}},
                          {"b.png", {5, 5}},
                          {"c.png", {5, 5}},
                          {"big.png", {10, 10}},
                          {"A.png", {5, 5}}};
    }
    // operator[] yields zero for a name that was never loaded.
    int Loads(const std::string& name) { return loaders->loads[name]; }
};

// Both a zero and a negative limit mean no cache: the last release drops the surface, and the
// bytes go with it.
TEST(SurfaceManager, LimitZeroDropsAtOnceAndReloads) {
    for (int64_t limit : {int64_t{0}, int64_t{-100}}) {
        TCache c(limit);
        SurfacePtr first = c.manager.Acquire("a.png");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(c.manager.GetTotalBytes(), 100);
        c.manager.Release(first);
        EXPECT_TRUE(c.manager.GetActive().empty());
        EXPECT_TRUE(c.manager.GetCache().empty());
        EXPECT_EQ(c.manager.GetTotalBytes(), 0);
        SurfacePtr again = c.manager.Acquire("a.png");
        ASSERT_NE(again, nullptr);
        // A dropped surface can't come back, so the second Acquire must load again and return a
        // new pointer.
        EXPECT_NE(again, first) << "reloaded, not kept";
        EXPECT_EQ(c.Loads("a.png"), 2);
    }
}

// Trace: two acquires make one load with a count of 2; ReleaseByName lowers the count to 1; the
// last Release moves the surface from active into the cache and the order list; Acquire takes it
// back out.
TEST(SurfaceManager, SameNameIsSharedAndCountedThenCached) {
    TCache c(1000);
    SurfacePtr s1 = c.manager.Acquire("a.png");
    SurfacePtr s2 = c.manager.Acquire("a.png");
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(c.Loads("a.png"), 1);
    EXPECT_EQ(c.manager.GetReferenceCount(s1), 2);
    EXPECT_EQ(c.manager.GetTotalBytes(), 100);

    c.manager.ReleaseByName("a.png");
    EXPECT_EQ(c.manager.GetReferenceCount(s1), 1);
    EXPECT_EQ(c.manager.GetActive().count("a.png"), 1u);

    c.manager.Release(s2);
    EXPECT_EQ(c.manager.GetReferenceCount(s1), 0);
    EXPECT_TRUE(c.manager.GetActive().empty());
    ASSERT_EQ(c.manager.GetCache().count("a.png"), 1u);
    EXPECT_EQ(c.manager.GetOrder().size(), 1u);
    EXPECT_EQ(c.manager.GetTotalBytes(), 100) << "cached bytes stay counted";

    SurfacePtr s3 = c.manager.Acquire("a.png");
    EXPECT_EQ(s3, s1) << "back from the cache";
    EXPECT_EQ(c.Loads("a.png"), 1);
    EXPECT_EQ(c.manager.GetReferenceCount(s3), 1);
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_TRUE(c.manager.GetOrder().empty());
    EXPECT_EQ(c.manager.GetTotalBytes(), 100);
}

// The limit is checked against the total of active and cached bytes at the time of the last
// release.
TEST(SurfaceManager, LastReleaseAboveTheLimitDropsTheSurface) {
    TCache c(150);
    SurfacePtr a = c.manager.Acquire("a.png");
    SurfacePtr b = c.manager.Acquire("b.png");
    c.manager.Release(a);  // 200 held > 150: dropped
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_EQ(c.manager.GetTotalBytes(), 100);
    c.manager.Release(b);  // 100 <= 150: kept
    EXPECT_EQ(c.manager.GetCache().count("b.png"), 1u);
    EXPECT_EQ(c.manager.GetTotalBytes(), 100);
}

// The order list is filled at release time, so the first surface released is the first evicted.
TEST(SurfaceManager, EvictsByOrderOfReleaseNotOfLoading) {
    TCache c(250);
    SurfacePtr a = c.manager.Acquire("a.png");
    SurfacePtr b = c.manager.Acquire("b.png");
    c.manager.Release(b);  // loaded second, released first
    c.manager.Release(a);
    const std::deque<std::string> order = {"b.png", "a.png"};
    EXPECT_EQ(c.manager.GetOrder(), order);
    SurfacePtr cc = c.manager.Acquire("c.png");  // 200 <= 250: nothing evicted before the load
    EXPECT_EQ(c.manager.GetCache().size(), 2u);
    EXPECT_EQ(c.manager.GetTotalBytes(), 300);
    SurfacePtr big = c.manager.Acquire("big.png");  // 300 > 250: b goes, then 200 is enough
    EXPECT_EQ(c.manager.GetCache().count("b.png"), 0u);
    EXPECT_EQ(c.manager.GetCache().count("a.png"), 1u);
    // Eviction runs before the load and ignores the size of the incoming image: 200 cached plus
    // 400 loaded gives 600, above the 250 limit.
    EXPECT_EQ(c.manager.GetTotalBytes(), 600);
    c.manager.Evict();  // still above: a goes too; active surfaces are never evicted
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_TRUE(c.manager.GetOrder().empty());
    EXPECT_EQ(c.manager.GetTotalBytes(), 500);
    EXPECT_EQ(c.manager.GetActive().size(), 2u);
}

// A null pointer, a surface the manager never made, and unknown or empty names change no count.
// Only active surfaces can be released, so a second release of a cached one does nothing.
TEST(SurfaceManager, UnknownAndExcessReleasesAreIgnored) {
    TCache c(1000);
    SurfacePtr a = c.manager.Acquire("a.png");
    SurfacePtr b = c.manager.Acquire("b.png");
    c.manager.Release(nullptr);
    c.manager.Release(std::make_shared<CSurface>());
    c.manager.ReleaseByName("nothing.png");
    c.manager.ReleaseByName("");
    EXPECT_EQ(c.manager.GetReferenceCount(a), 1);
    EXPECT_EQ(c.manager.GetReferenceCount(nullptr), 0);
    c.manager.Release(a);
    c.manager.Release(a);  // cached now: not active, so ignored
    c.manager.ReleaseByName("a.png");
    EXPECT_EQ(c.manager.GetCache().size(), 1u);
    EXPECT_EQ(c.manager.GetOrder().size(), 1u);
    EXPECT_EQ(c.manager.GetReferenceCount(b), 1);
    // 200 is cached a (100) plus active b (100).
    EXPECT_EQ(c.manager.GetTotalBytes(), 200);
}

// A failed load stores neither a surface nor the failure, so each Acquire of a missing name calls
// the loader again. An empty name never reaches the loader.
TEST(SurfaceManager, FailedLoadRecordsNothing) {
    TCache c(1000);
    for (const char* name : {"missing.png", ""})
        EXPECT_EQ(c.manager.Acquire(name), nullptr) << name;
    EXPECT_EQ(c.manager.Acquire("missing.png"), nullptr);
    EXPECT_EQ(c.Loads("missing.png"), 2) << "a failure is not remembered; the next call tries again";
    EXPECT_EQ(c.Loads(""), 0);
    EXPECT_TRUE(c.manager.GetActive().empty());
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_EQ(c.manager.GetTotalBytes(), 0);

    // A renderer that makes no surface fails the same way.
    c.renderer->make = [] { return nullptr; };
    // With the renderer's make returning null, Acquire fails before anything is recorded, even for
    // a known file.
    EXPECT_EQ(c.manager.Acquire("a.png"), nullptr);
    EXPECT_TRUE(c.manager.GetActive().empty());
    // With no renderer and no loaders, Acquire returns null.
    CSurfaceManager none(nullptr, nullptr, 100);
    EXPECT_EQ(none.Acquire("a.png"), nullptr);
}

// Names are keyed exactly as given, so a.png and A.png load and stay active as two separate
// surfaces.
TEST(SurfaceManager, NamesAreCaseSensitive) {
    TCache c(1000);
    SurfacePtr lower = c.manager.Acquire("a.png");
    SurfacePtr upper = c.manager.Acquire("A.png");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(c.manager.GetActive().size(), 2u);
    CSurfaceManager::CNameHash hash;
    EXPECT_NE(hash("a.png"), hash("A.png"));
    // CNameHash gives 0 for the empty string.
    EXPECT_EQ(hash(""), 0u);
}

TEST(SurfaceManager, ForgetAndClearCacheDropOnlyCachedSurfaces) {
    TCache c(1000);
    SurfacePtr a = c.manager.Acquire("a.png");
    SurfacePtr b = c.manager.Acquire("b.png");
    SurfacePtr cc = c.manager.Acquire("c.png");
    SurfacePtr big = c.manager.Acquire("big.png");
    c.manager.Release(a);
    c.manager.Release(b);
    c.manager.Release(cc);
    // 700 is three cached images of 100 plus the active big one of 400.
    EXPECT_EQ(c.manager.GetTotalBytes(), 700);

    // Forget by name or by pointer touches only cached surfaces; an active one, an unknown name
    // and a null pointer are all ignored.
    c.manager.Forget("big.png");  // active: untouched
    c.manager.Forget(big);
    c.manager.Forget("nothing.png");
    c.manager.Forget(SurfacePtr());
    EXPECT_EQ(c.manager.GetReferenceCount(big), 1);
    EXPECT_EQ(c.manager.GetTotalBytes(), 700);

    c.manager.Forget("b.png");
    c.manager.Forget(a);
    const std::deque<std::string> order = {"c.png"};
    EXPECT_EQ(c.manager.GetOrder(), order);
    EXPECT_EQ(c.manager.GetCache().size(), 1u);
    // Forgetting b and a takes 200 off the total and drops both from the order list, which keeps
    // only c.
    EXPECT_EQ(c.manager.GetTotalBytes(), 500);

    c.manager.ClearCache();
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_TRUE(c.manager.GetOrder().empty());
    // ClearCache drops every cached surface but keeps active ones, so big's 400 remains.
    EXPECT_EQ(c.manager.GetTotalBytes(), 400);
    SurfacePtr reloaded = c.manager.Acquire("a.png");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, a);
    EXPECT_EQ(c.Loads("a.png"), 2);
}

// The release subtracts the size recorded at Acquire (100), not the 40000 bytes that the 100x100
// surface now has. Because the limit is 0, the surface is dropped at once.
TEST(SurfaceManager, TotalComesBackDownByWhatWentIn) {
    // A user recreates an active surface at another size; releasing it must not skew the total.
    TCache c(0);
    SurfacePtr a = c.manager.Acquire("a.png");
    SurfacePtr keep = c.manager.Acquire("b.png");
    ASSERT_FALSE(a->Create(100, 100, ISurface::BITS_32_ALPHA, 0));
    c.manager.Release(a);
    EXPECT_EQ(c.manager.GetTotalBytes(), 100);
    c.manager.Release(keep);
    EXPECT_EQ(c.manager.GetTotalBytes(), 0);
}

TEST(SurfaceManager, ByteTotalDoesNotOverflow) {
    // Surfaces that claim 1.5 GB each: the total passes 2^32 without wrapping.
    class CHugeSurface : public CSurface {
    public:
        // 1536 << 20 is 1.5 GiB, so three of them already pass 4 GiB.
        size_t GetByteSize() const override { return size_t{1536} << 20; }
    };
    // The shift is done in 64 bits; a plain int 5 << 30 would overflow.
    TCache c(int64_t{5} << 30);
    c.renderer->make = [] { return std::make_shared<CHugeSurface>(); };
    std::vector<SurfacePtr> held;
    for (const char* name : {"a.png", "b.png", "c.png"})
        held.push_back(c.manager.Acquire(name));
    const int64_t each = int64_t{1536} << 20;
    EXPECT_EQ(c.manager.GetTotalBytes(), 3 * each);
    for (auto& s : held)
        c.manager.Release(s);
    EXPECT_EQ(c.manager.GetCache().size(), 3u);
    // The three cached total 4.5 GiB before the load, which fits under the 5 GiB limit; after the
    // load the total is 6 GiB.
    held.push_back(c.manager.Acquire("big.png"));  // 4.5 GB <= 5 GB: nothing evicted
    EXPECT_EQ(c.manager.GetTotalBytes(), 4 * each);
    // Before this load the total is 6 GiB, above 5, so a (released first) is evicted down to 4.5
    // GiB and A then brings it back to 6.
    held.push_back(c.manager.Acquire("A.png"));  // 6 GB > 5 GB: a goes first
    EXPECT_EQ(c.manager.GetTotalBytes(), 4 * each);
    EXPECT_EQ(c.manager.GetCache().count("a.png"), 0u);
}

}  // namespace
}  // namespace solvane
