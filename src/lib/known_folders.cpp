/*
 * Looks for each folder in the environment first and falls back to a path below HOME; when neither
 * gives an absolute path, the error text is passed up unchanged. Every variable is read through
 * one helper, so unset, empty and relative values all lead to the same fallback. The documents
 * folder has a second source, a settings file, read only when its variable gives nothing. The
 * environment is read again on each call.
 */
#include "lib/known_folders.hpp"

#include "lib/app_config.hpp"
#include "lib/files.hpp"

#include <cstdlib>
#include <sstream>

namespace penmar {
namespace {

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs, whose lines look like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documents_from_user_dirs(const std::filesystem::path& home) {
    const auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
    if (!config) return "";
    const auto text = read_text_file(*config / "user-dirs.dirs");
    if (!text) return "";
    std::istringstream lines(*text);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(lines, line)) {
        // The size test keeps the key's own quote from counting as the closing one: a line holding
        // just the 19 characters of the key is skipped. So is a line with anything after its
        // closing quote.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents". No other variable is
        // expanded, so a value starting with one fails the '/' test below.
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // A documents folder equal to the home folder means "not set up".
        if (value.empty() || value.front() != '/' || std::filesystem::path(value) == home) return "";
        return value;
    }
    return "";
}

}  // namespace

std::string environment_folder(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::expected<std::filesystem::path, std::string> home_folder() {
    const std::string home = environment_folder("HOME");
    if (home.empty()) return std::unexpected(unknown_path_text);
    return std::filesystem::path(home);
}

std::expected<std::filesystem::path, std::string> xdg_base_folder(const char* variable,
                                                                  const std::filesystem::path& under_home) {
    const std::string folder = environment_folder(variable);
    if (!folder.empty()) return std::filesystem::path(folder);
    auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    // `under_home` must be relative, since joining an absolute path would drop the home folder.
    return *home / under_home;
}

std::expected<std::filesystem::path, std::string> app_data_folder() { return app_data_folder(app_config().identifier); }

std::expected<std::filesystem::path, std::string> app_data_folder(std::string_view identifier) {
    auto data_home = xdg_base_folder("XDG_DATA_HOME", ".local/share");
    if (!data_home) return data_home;
    return *data_home / identifier;
}

std::expected<std::filesystem::path, std::string> documents_folder() {
    const std::string documents = environment_folder("XDG_DOCUMENTS_DIR");
    if (!documents.empty()) return std::filesystem::path(documents);
    const auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    // Home is needed here both to expand $HOME and to recognise a folder that equals it.
    const std::string configured = documents_from_user_dirs(*home);
    if (configured.empty()) return std::unexpected(unknown_path_text);
    return std::filesystem::path(configured);
}

}  // namespace penmar
