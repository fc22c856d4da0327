#include "lib/known_folders.hpp"

#include "lib/app_config.hpp"
#include "lib/files.hpp"

#include <cstdlib>
#include <sstream>

namespace penmar {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs, whose lines look like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documents_from_user_dirs(const std::filesystem::path& home) {
    std::string config = environment("XDG_CONFIG_HOME");
    const std::filesystem::path file =
        (config.empty() || config.front() != '/' ? home / ".config" : std::filesystem::path(config)) / "user-dirs.dirs";
    const auto text = read_text_file(file);
    if (!text) return "";
    std::istringstream lines(*text);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // A documents folder equal to the home folder means "not set up".
        if (value.empty() || value.front() != '/' || std::filesystem::path(value) == home) return "";
        return value;
    }
    return "";
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_folder() {
    const std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') return std::unexpected(unknown_path_text);
    return std::filesystem::path(home);
}

std::expected<std::filesystem::path, std::string> app_data_folder() {
    const std::string data_home = environment("XDG_DATA_HOME");
    if (!data_home.empty() && data_home.front() == '/') return std::filesystem::path(data_home) / app_config().identifier;
    const auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    return *home / ".local" / "share" / app_config().identifier;
}

std::expected<std::filesystem::path, std::string> documents_folder() {
    const std::string documents = environment("XDG_DOCUMENTS_DIR");
    if (!documents.empty() && documents.front() == '/') return std::filesystem::path(documents);
    const auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    const std::string configured = documents_from_user_dirs(*home);
    if (configured.empty()) return std::unexpected(unknown_path_text);
    return std::filesystem::path(configured);
}

}  // namespace penmar
