// Compares a surface with a reference PNG exactly; on a mismatch the actual picture and a difference
// picture are written beside the build output. SOLVANE_UPDATE_PICTURES=1 rewrites the reference.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/Surface.h"

namespace solvane::test {

// `referencePath` is relative to the source tree (for example "tests/render/software/pictures/x.png").
// BITS_32 surfaces are compared as opaque, BITS_8 ones as grey.
::testing::AssertionResult MatchesPicture(ISurface& surface, const std::string& referencePath);

}  // namespace solvane::test
