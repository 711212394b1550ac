// The process-wide budget of decoded pixel bytes.
#include "render/image/DecodeBudget.h"

namespace solvane {

CDecodeBudget& CDecodeBudget::Global() {
    // Created on first use; C++ makes that initialisation thread-safe.
    static CDecodeBudget budget;
    return budget;
}

bool CDecodeBudget::Take(uint64_t bytes) {
    uint64_t now = m_inFlight.load(std::memory_order_relaxed);
    do {
        // Comparing against m_limit - bytes keeps the sum from wrapping: with limit 100 and 70 in
        // flight, taking 40 fails because 70 > 60. A failed exchange reloads now, and the test
        // runs again.
        if (bytes > m_limit || now > m_limit - bytes) return true;
    } while (!m_inFlight.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return false;
}

void CDecodeBudget::Give(uint64_t bytes) {
    if (bytes != 0) m_inFlight.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace solvane
