// One counted use of a surface-cache image held by a scope: given back when the scope ends,
// unless handed on to a holder that gives it back itself, so early returns cannot leak a use.
#pragma once

#include <string>
#include <utility>

#include "render/SurfaceManager.h"

namespace solvane {

class CSurfaceUse {
public:
    CSurfaceUse() = default;
    // Takes over one use of `surface` counted by `manager`. A surface the manager did not hand
    // out is ignored by its Release, so a guard around one made elsewhere is harmless.
    CSurfaceUse(CSurfaceManager* manager, SurfacePtr surface)
        : m_manager(manager), m_surface(std::move(surface)) {}
    // A new use of the image `name`; empty when it cannot be had.
    static CSurfaceUse Acquire(CSurfaceManager& manager, const std::string& name) {
        return CSurfaceUse(&manager, manager.Acquire(name));
    }
    CSurfaceUse(const CSurfaceUse&) = delete;
    CSurfaceUse& operator=(const CSurfaceUse&) = delete;
    CSurfaceUse(CSurfaceUse&& other) noexcept
        : m_manager(other.m_manager), m_surface(std::exchange(other.m_surface, nullptr)) {}
    CSurfaceUse& operator=(CSurfaceUse&& other) noexcept {
        if (this != &other) {
            reset();
            m_manager = other.m_manager;
            m_surface = std::exchange(other.m_surface, nullptr);
        }
        return *this;
    }
    ~CSurfaceUse() { reset(); }

    const SurfacePtr& get() const { return m_surface; }
    explicit operator bool() const { return m_surface != nullptr; }
    ISurface* operator->() const { return m_surface.get(); }

    // Hands the use to the caller, who now owes the Release; the guard is empty afterwards.
    SurfacePtr release() { return std::exchange(m_surface, nullptr); }
    // Gives the use back now.
    void reset() {
        if (m_surface && m_manager) m_manager->Release(m_surface);
        m_surface = nullptr;
    }

private:
    CSurfaceManager* m_manager = nullptr;
    SurfacePtr m_surface;
};

}  // namespace solvane
