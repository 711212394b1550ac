// Whether a missing OpenGL 3.3 context fails the OpenGL tests instead of skipping them: CI sets
// SOLVANE_REQUIRE_GL=1 on a machine known to have one, so a broken context cannot pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace solvane::test {

inline bool GlRequired() {
    const char* value = std::getenv("SOLVANE_REQUIRE_GL");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace solvane::test

// Ends the current test (or SetUp) where OpenGL 3.3 cannot be had: a failure under
// SOLVANE_REQUIRE_GL, a skip otherwise. `reason` is anything a gtest message can stream.
#define SOLVANE_WITHOUT_GL(reason)                                                                       \
    do {                                                                                                 \
        if (::solvane::test::GlRequired())                                                               \
            GTEST_FAIL() << "no OpenGL 3.3 core context although SOLVANE_REQUIRE_GL is set: " << reason; \
        else                                                                                             \
            GTEST_SKIP() << "no OpenGL 3.3 core context here: " << reason;                               \
    } while (0)
