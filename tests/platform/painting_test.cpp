#include "platform/painting.hpp"

#include "support/scoped_environment.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using penmar::platform::choose_page_raster;
using penmar::platform::gpu_render_node_available;

constexpr const char* cpu_raster_switch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// A device folder holding the given nodes: plain files stand in for device nodes (both open for
// reading and writing), and a name ending in " ->" becomes a link to nothing, a node that is listed
// but cannot be opened.
fs::path device_folder(const penmar::testing::TempHome& home, const std::vector<std::string>& nodes) {
    const fs::path folder = home.path() / "dri";
    fs::create_directories(folder);
    for (const auto& node : nodes) {
        if (node.ends_with(" ->")) fs::create_symlink(home.path() / "gone", folder / node.substr(0, node.size() - 3));
        else std::ofstream(folder / node) << "";
    }
    return folder;
}

TEST(GpuRenderNode, OnlyAnOpenableRenderNodeCounts) {
    const struct {
        const char* what;
        std::vector<std::string> nodes;
        bool available;
    } cases[] = {
        {"no device nodes", {}, false},
        {"a display node without a render node", {"card0"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a render node that cannot be opened", {"card0", "renderD128 ->"}, false},
        {"a second render node that can be opened", {"renderD128 ->", "renderD129"}, true},
    };
    for (const auto& test : cases) {
        penmar::testing::TempHome home;
        EXPECT_EQ(gpu_render_node_available(device_folder(home, test.nodes)), test.available) << test.what;
    }
}

TEST(GpuRenderNode, AMissingDeviceFolderMeansNoGpu) {
    penmar::testing::TempHome home;
    EXPECT_FALSE(gpu_render_node_available(home.path() / "no-such-folder"));
}

// Each case starts from the switch as the user left it and checks what the web processes will see.
TEST(ChoosePageRaster, AsksForCpuRasterOnlyWithoutAGpuAndNeverOverridesTheUser) {
    const struct {
        const char* what;
        std::vector<std::string> nodes;
        std::optional<std::string> before;
        std::optional<std::string> after;
    } cases[] = {
        {"no GPU", {"card0"}, std::nullopt, "1"},
        {"a GPU", {"card0", "renderD128"}, std::nullopt, std::nullopt},
        {"no GPU, the user chose GPU raster", {}, "0", "0"},
        {"a GPU, the user chose CPU raster", {"renderD128"}, "1", "1"},
    };
    for (const auto& test : cases) {
        penmar::testing::TempHome home;
        const penmar::testing::ScopedEnvironment raster_switch(cpu_raster_switch, test.before);
        choose_page_raster(device_folder(home, test.nodes));
        const char* value = std::getenv(cpu_raster_switch);
        EXPECT_EQ(value ? std::optional<std::string>(value) : std::nullopt, test.after) << test.what;
    }
}

}  // namespace
