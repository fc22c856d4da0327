// Where the web view rasterises its pages. WebKit paints on the GPU through OpenGL by default. On a
// machine that has no GPU for it (a virtual display, a virtual machine without 3D, a remote
// session), Mesa's software renderer stands in, and the GPU path then costs the CPU far more than
// WebKit's own CPU raster: every shader the page's first frame needs is compiled by LLVM before the
// frame shows, and the web process carries the emulated GPU's memory. There the program asks WebKit
// to rasterise on the CPU. Compositing stays on, so what the page draws (backdrop blurs included)
// does not change.
#pragma once

#include <filesystem>

namespace penmar::platform {

// The folder where the kernel lists the GPUs' device nodes.
inline const std::filesystem::path gpu_device_folder = "/dev/dri";

// Whether a GPU render node ("renderD128" and so on) in `device_folder` can be opened for drawing.
// Without one, OpenGL can only be Mesa's software renderer.
bool gpu_render_node_available(const std::filesystem::path& device_folder = gpu_device_folder);

// Sets WebKit's switch for CPU raster in the environment when no GPU render node can be opened and
// the switch is not set already (a value the user set is kept). The web processes inherit the
// environment, so this must run before the first web view starts, while the program has one
// thread.
void choose_page_raster(const std::filesystem::path& device_folder = gpu_device_folder);

}  // namespace penmar::platform
