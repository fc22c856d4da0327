#include "platform/painting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace penmar::platform {
namespace {

// WebKit's own name for the switch; the web process reads it when it starts.
constexpr const char* cpu_raster_switch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace

bool gpu_render_node_available(const std::filesystem::path& device_folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(device_folder, error)) {
        if (!entry.path().filename().string().starts_with("renderD")) continue;
        // A node the user may not open (not in the "render" group) is no GPU to this program.
        const int node = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (node < 0) continue;
        ::close(node);
        return true;
    }
    return false;
}

void choose_page_raster(const std::filesystem::path& device_folder) {
    if (std::getenv(cpu_raster_switch)) return;
    if (!gpu_render_node_available(device_folder)) ::setenv(cpu_raster_switch, "1", 0);
}

}  // namespace penmar::platform
