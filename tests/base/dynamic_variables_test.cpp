#include <gtest/gtest.h>

#include <variant>

#include "base/DynamicVariables.h"

namespace solvane {

TEST(DynamicVariables, MissingReadsEmptyAndWrongKindThrows) {
    CDynamicVariables v;
    EXPECT_FALSE(v.getBool("test.none"));
    EXPECT_EQ(v.getInt("test.none"), 0);
    EXPECT_EQ(v.getString("test.none"), "");
    v.setInt("test.x", 5);
    EXPECT_EQ(v.getInt("test.x"), 5);
    EXPECT_THROW((void)v.getString("test.x"), std::bad_variant_access);
    v.setString("test.x", "a");  // a write replaces value and kind
    EXPECT_EQ(v.getString("test.x"), "a");
    // Each table is its own: another engine's settings see nothing of this one.
    EXPECT_EQ(CDynamicVariables().getString("test.x"), "");
}

}  // namespace solvane
