// The bytes of decoded pixels that image decodes hold at one time, shared by every decoder in the
// process, so that several large images decoding together cannot take all memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/Surface.h"

namespace solvane {

class CDecodeBudget {
public:
    // Room for the largest surface there can be plus the alpha plane it may be decoded with: one
    // image of any allowed size decodes, two huge ones at once do not.
    static constexpr uint64_t DEFAULT_LIMIT = uint64_t(ISurface::MAX_PIXELS) * 5;

    explicit CDecodeBudget(uint64_t limit = DEFAULT_LIMIT) : m_limit(limit) {}
    CDecodeBudget(const CDecodeBudget&) = delete;
    CDecodeBudget& operator=(const CDecodeBudget&) = delete;

    // The budget every loader takes from.
    static CDecodeBudget& Global();

    // Takes `bytes`; true (and nothing taken) when that would pass the limit.
    [[nodiscard]] bool Take(uint64_t bytes);
    void Give(uint64_t bytes);
    uint64_t InFlight() const { return m_inFlight.load(std::memory_order_relaxed); }
    uint64_t Limit() const { return m_limit; }

    // What one decode holds; everything it took goes back when it ends, whichever way it ends.
    class CTicket {
    public:
        explicit CTicket(CDecodeBudget& budget = Global()) : m_budget(budget) {}
        ~CTicket() { Release(); }
        CTicket(const CTicket&) = delete;
        CTicket& operator=(const CTicket&) = delete;

        // True when the budget has no room for `bytes` more.
        [[nodiscard]] bool Add(uint64_t bytes) {
            if (m_budget.Take(bytes)) return true;
            m_held += bytes;
            return false;
        }
        void Release() {
            m_budget.Give(m_held);
            m_held = 0;
        }
        uint64_t Held() const { return m_held; }

    private:
        CDecodeBudget& m_budget;
        uint64_t m_held = 0;
    };

private:
    const uint64_t m_limit;
    std::atomic<uint64_t> m_inFlight{0};
};

}  // namespace solvane
