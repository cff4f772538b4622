/*
 * Pins the build text's prefix; rfind from 0 matches only there.
 */
#include <gtest/gtest.h>
#include <string>

#include "core/version.h"

TEST(Version, BuildTextNamesTheRelease) {
    EXPECT_EQ(std::string(QUV_BUILD_TEXT).rfind("TOLVA 2.4.7@", 0), 0u);
}
