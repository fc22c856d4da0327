/*
 * Turns window geometry into the JSON the page receives and finds the monitor under a point,
 * without keeping any state.
 */
#include "platform/desktop_window.hpp"

namespace penmar::platform {

ordered_json size_json(const PhysicalSize& size) { return ordered_json{{"width", size.width}, {"height", size.height}}; }

ordered_json position_json(const PhysicalPosition& position) { return ordered_json{{"x", position.x}, {"y", position.y}}; }

ordered_json monitor_json(const std::optional<MonitorInfo>& monitor) {
    // No monitor becomes JSON null, whereas a monitor without a known name keeps its "name" key
    // with a null value.
    if (!monitor) return nullptr;
    ordered_json json = ordered_json::object();
    json["name"] = monitor->name ? ordered_json(*monitor->name) : ordered_json(nullptr);
    json["position"] = position_json(monitor->position);
    json["size"] = size_json(monitor->size);
    json["workArea"] = {{"position", position_json(monitor->work_area_position)},
                        {"size", size_json(monitor->work_area_size)}};
    json["scaleFactor"] = monitor->scale_factor;
    return json;
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, PhysicalPosition point) {
    for (const auto& monitor : monitors) {
        // Compared in 64 bits: a position far off at the edge of int must not wrap into a monitor.
        const long long left = monitor.position.x, top = monitor.position.y;
        // The right and bottom edges are exclusive: with two monitors 1920 wide side by side from
        // x = 0, x = 1919 is on the first and x = 1920 on the second. Where monitors overlap, the
        // earlier in the list wins.
        if (point.x >= left && point.x < left + monitor.size.width && point.y >= top && point.y < top + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

}  // namespace penmar::platform
