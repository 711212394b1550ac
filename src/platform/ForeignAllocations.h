// Marks a stretch of calls into system libraries (the video driver, the session bus) whose own
// allocations live until the process ends: leak checking in sanitizer builds ignores them, since
// those libraries are unloaded before the check and their leaks cannot be told apart by name.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SOLVANE_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLVANE_LEAK_CHECKS 1
#endif
#endif

#ifdef SOLVANE_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace solvane {

class CForeignAllocations {
public:
#ifdef SOLVANE_LEAK_CHECKS
    CForeignAllocations() {
        __lsan_disable();
    }
    ~CForeignAllocations() {
        __lsan_enable();
    }
#else
    // Not trivial, so that a marker object is never an unused variable.
    CForeignAllocations() {}
    ~CForeignAllocations() {}
#endif
    CForeignAllocations(const CForeignAllocations&) = delete;
    CForeignAllocations& operator=(const CForeignAllocations&) = delete;
};

}  // namespace solvane
