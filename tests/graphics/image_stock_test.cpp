// The committed stock images are exactly what the generator draws: a stale,
// hand-edited or foreign stock file fails here.
#include <gtest/gtest.h>

#include <string>

#include "support/vanto_process.h"

namespace {

TEST(ImageStock, CommittedFileMatchesTheDrawings) {
    test_support::VantoProcess vanto({"-qs", std::string(VANTO_SOURCE_DIR) + "/tools/stock/draw_stock.vt", "check"}, "");
    EXPECT_EQ(vanto.wait(), 0);
    EXPECT_EQ(vanto.output(), "stock matches\n");
}

TEST(ImageStock, CommittedDesktopIconsMatchTheDrawings) {
    test_support::VantoProcess vanto({"-qs", std::string(VANTO_SOURCE_DIR) + "/tools/stock/draw_desktop_icons.vt", "check"}, "");
    EXPECT_EQ(vanto.wait(), 0);
    EXPECT_EQ(vanto.output(), "icons match\n");
}

}  // namespace
