// The surface cache: reference-counted images by file name, with released ones kept up to a
// byte limit and evicted earliest release first.
#include "render/SurfaceManager.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace solvane {

// Folds every byte, in order, into the running value along with shifted copies of that value; an
// empty name hashes to 0.
size_t CSurfaceManager::CNameHash::operator()(const std::string& name) const {
    size_t h = 0;
    for (unsigned char byte : name)
        h ^= byte + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

CSurfaceManager::CSurfaceManager(RendererPtr renderer, std::shared_ptr<CImageLoaders> loaders,
                                 int64_t limitBytes)
    : m_renderer(std::move(renderer)),
      m_loaders(std::move(loaders)),
      m_limit(limitBytes < 0 ? 0 : limitBytes) {}

// Looks among active surfaces first, then among cached ones, and loads from file only when neither
// holds the name, so a name never has more than one surface at a time.
SurfacePtr CSurfaceManager::Acquire(const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto it = m_active.find(name); it != m_active.end()) {
        int& count = m_counts[it->second.get()];
        // Refusing at INT_MAX keeps the count from wrapping; the caller gets null and the count
        // stays as it was.
        if (count == INT_MAX) return nullptr;
        ++count;
        return it->second;
    }
    if (auto it = m_cache.find(name); it != m_cache.end()) {
        // Back in use; its bytes were never taken off the total.
        SurfacePtr surface = std::move(it->second);
        m_cache.erase(it);
        // The name also leaves the eviction queue, found by a linear search of the deque.
        if (auto o = std::find(m_order.begin(), m_order.end(), name); o != m_order.end()) m_order.erase(o);
        m_active[name] = surface;
        m_names[surface.get()] = name;
        m_counts[surface.get()] = 1;
        return surface;
    }
    // Eviction runs before the load so that released surfaces make room first. The new bytes are
    // added even when they lift the total past the limit, because Evict only drops cached
    // surfaces.
    Evict();
    if (!m_renderer || !m_loaders) return nullptr;
    SurfacePtr surface = m_renderer->CreateSurface();
    // A null surface or a failed load returns before any table is touched.
    if (!surface || m_loaders->LoadByName(*surface, name)) return nullptr;
    const int64_t bytes = static_cast<int64_t>(surface->GetByteSize());
    m_active[name] = surface;
    m_names[surface.get()] = name;
    m_counts[surface.get()] = 1;
    m_bytes[surface.get()] = bytes;
    m_total += bytes;
    return surface;
}

void CSurfaceManager::Release(const SurfacePtr& surface) {
    if (!surface) return;
    auto countIt = m_counts.find(surface.get());
    if (countIt == m_counts.end()) return;
    // Only the release that brings the count to 0 goes on; earlier ones just lower it.
    if (--countIt->second > 0) return;
    m_counts.erase(countIt);
    auto nameIt = m_names.find(surface.get());
    std::string name = std::move(nameIt->second);
    m_names.erase(nameIt);
    m_active.erase(name);
    // The test uses the total that still includes this surface: with limit 100 and total 120, a
    // 30-byte surface is dropped and the total falls to 90.
    if (m_total > m_limit) {
        auto bytesIt = m_bytes.find(surface.get());
        m_total -= bytesIt->second;
        m_bytes.erase(bytesIt);
        return;
    }
    // Queued at the back, so Evict drops it after everything released earlier.
    m_cache[name] = surface;
    m_order.push_back(std::move(name));
}

void CSurfaceManager::ReleaseByName(const std::string& name) {
    auto it = m_active.find(name);
    if (it == m_active.end()) return;
    SurfacePtr surface = it->second;  // Release erases the entry that holds it
    Release(surface);
}

void CSurfaceManager::DropCached(NameTable::iterator it) {
    const ISurface* key = it->second.get();
    auto bytesIt = m_bytes.find(key);
    if (bytesIt != m_bytes.end()) {
        m_total -= bytesIt->second;
        m_bytes.erase(bytesIt);
    }
    // Searched by it->first, which has to happen before m_cache.erase invalidates the iterator.
    auto orderIt = std::find(m_order.begin(), m_order.end(), it->first);
    if (orderIt != m_order.end()) m_order.erase(orderIt);
    m_cache.erase(it);
}

void CSurfaceManager::Forget(const std::string& name) {
    auto it = m_cache.find(name);
    if (it != m_cache.end()) DropCached(it);
}

void CSurfaceManager::Forget(const SurfacePtr& surface) {
    if (!surface) return;
    // A linear scan that compares pointers; only the first match is dropped.
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->second == surface) {
            DropCached(it);
            return;
        }
    }
}

void CSurfaceManager::ClearCache() {
    for (auto& entry : m_cache) {
        auto bytesIt = m_bytes.find(entry.second.get());
        if (bytesIt == m_bytes.end()) continue;
        m_total -= bytesIt->second;
        m_bytes.erase(bytesIt);
    }
    m_cache.clear();
    m_order.clear();
}

// Stops once the total is within the limit or nothing is cached; active surfaces alone can keep
// the total above the limit.
void CSurfaceManager::Evict() {
    while (m_total > m_limit && !m_order.empty()) {
        auto it = m_cache.find(m_order.front());
        if (it == m_cache.end()) {
            m_order.pop_front();  // cannot happen: every queued name is cached
            continue;
        }
        DropCached(it);
    }
}

int CSurfaceManager::GetReferenceCount(const SurfacePtr& surface) const {
    auto it = m_counts.find(surface.get());
    return it == m_counts.end() ? 0 : it->second;
}

}  // namespace solvane
