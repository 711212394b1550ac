// The surface cache: images loaded by file name, shared between their users, and kept for a
// while after the last user lets go so that showing them again needs no new load.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "render/GraphicsRenderer.h"
#include "render/ImageLoaders.h"
#include "render/Surface.h"

namespace solvane {

class CSurfaceManager {
public:
    // File names compare byte for byte, case-sensitive.
    struct CNameHash {
        size_t operator()(const std::string& name) const;
    };
    using NameTable = std::unordered_map<std::string, SurfacePtr, CNameHash>;

    // A negative limit counts as 0: then no released surface is kept.
    CSurfaceManager(RendererPtr renderer, std::shared_ptr<CImageLoaders> loaders, int64_t limitBytes);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;

    // The surface of an image file, loaded when neither in use nor cached; each call counts one
    // more user. Null when the file cannot be loaded (nothing is recorded then), for an empty
    // name, or when the name already has as many users as a count holds.
    SurfacePtr Acquire(const std::string& name);
    // One user fewer; the last one moves the surface into the cache, or drops it when the total
    // is above the limit. Surfaces the manager does not hold as active are ignored.
    void Release(const SurfacePtr& surface);
    void ReleaseByName(const std::string& name);
    // Drops a cached, unused surface; active ones are left alone.
    void Forget(const std::string& name);
    void Forget(const SurfacePtr& surface);
    void ClearCache();
    // Drops cached surfaces, earliest released first, while the total is above the limit.
    void Evict();

    // Users of an active surface, 0 for any other.
    int GetReferenceCount(const SurfacePtr& surface) const;
    const NameTable& GetActive() const { return m_active; }
    const NameTable& GetCache() const { return m_cache; }
    // Names of the cached surfaces, earliest release first.
    const std::deque<std::string>& GetOrder() const { return m_order; }
    // Bytes of every surface held, active or cached.
    int64_t GetTotalBytes() const { return m_total; }
    int64_t GetLimit() const { return m_limit; }

private:
    void DropCached(NameTable::iterator it);

    RendererPtr m_renderer;
    std::shared_ptr<CImageLoaders> m_loaders;
    int64_t m_limit;
    int64_t m_total = 0;
    NameTable m_active;
    std::unordered_map<const ISurface*, std::string> m_names;
    std::unordered_map<const ISurface*, int> m_counts;
    NameTable m_cache;
    std::deque<std::string> m_order;
    // The size each surface had when it was loaded: a user may recreate an active surface at
    // another size, and the total must come back down by what went in.
    std::unordered_map<const ISurface*, int64_t> m_bytes;
};

}  // namespace solvane
