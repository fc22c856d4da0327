/*
 * Builds the application context and checks the size of its window icon, then samples a few pixels
 * instead of comparing the whole image.
 */
#include "platform/app_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppContext, CarriesTheWindowIconAsThirtyTwoPixelsSquareOfRgba) {
    const auto context = penmar::platform::build_app_context();
    const auto& icon = context.default_window_icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 * 32 pixels of 4 bytes. This has to stop the test on failure, as the pixel reads below go
    // through a raw pointer without a bounds check.
    ASSERT_EQ(icon.rgba.size(), 4096u);

    // The drawing: a dark square with rounded, transparent corners and an amber nib in the middle.
    const auto pixel = [&](int x, int y) {
        // Rows follow one another from y = 0, so pixel (3, 16) starts at byte (16 * 32 + 3) * 4 =
        // 2060.
        const auto* at = icon.rgba.data() + (y * 32 + x) * 4;
        return std::array<int, 4>{at[0], at[1], at[2], at[3]};
    };
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}})
        EXPECT_EQ(pixel(x, y)[3], 0) << x << ", " << y;
    EXPECT_EQ(pixel(3, 16), (std::array<int, 4>{0x1c, 0x19, 0x17, 255}));
    const auto nib = pixel(12, 12);
    EXPECT_EQ(nib[3], 255);
    EXPECT_GT(nib[0], 200) << "amber";
    EXPECT_LT(nib[2], 60) << "amber";
}

}  // namespace
