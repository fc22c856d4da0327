// The program's configuration, fixed when it is built. Nothing here is read at run time.
#pragma once

#include <optional>
#include <string>

namespace penmar {

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::string title = "Penmar Studio";
    int width = 1400;
    int height = 900;
    int min_width = 900;
    int min_height = 600;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool use_https_scheme = false;
};

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    SemanticVersion parsed_version;
    std::string identifier;
    std::string deep_link_scheme;
    std::string update_endpoint;
    std::string update_public_key;
    std::string authors;
    std::string description;
    WindowConfig main_window;
};

// Assembles the configuration record from the values compiled into the program.
const AppConfig& app_config();

// Replaces the two placeholders of the update endpoint, in plain and percent-encoded form.
std::string update_check_url(const AppConfig& config, const std::string& target);

}  // namespace penmar
