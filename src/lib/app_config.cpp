/*
 * Builds the configuration once from constants and build settings, then hands out the same record.
 * The update address is filled in separately, from that record and a target given by the caller.
 */
#include "lib/app_config.hpp"

#include <penmar/build_settings.hpp>

#include <cstdio>

namespace penmar {
namespace {

constexpr const char* program_version = "0.1.0";

// Parts that cannot be read keep their zero default: "0.1.0" gives 0, 1, 0, and "2.5" would give
// 2, 5, 0.
SemanticVersion parse_version(const std::string& text) {
    SemanticVersion version;
    std::sscanf(text.c_str(), "%u.%u.%u", &version.major, &version.minor, &version.patch);
    return version;
}

// The search resumes after the inserted text, so a `to` containing `from` cannot loop. `from` must
// not be empty.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

AppConfig build_config() {
    AppConfig config;
    config.product_name = "Penmar Studio";
    config.version = program_version;
    config.parsed_version = parse_version(config.version);
    config.identifier = build_settings::identifier;
    config.deep_link_scheme = "penmar";
    config.update_endpoint = build_settings::update_endpoint;
    config.update_public_key = build_settings::update_public_key;
    config.authors = build_settings::authors;
    config.description = build_settings::description;
    return config;
}

}  // namespace

const AppConfig& app_config() {
    static const AppConfig config = build_config();
    return config;
}

std::string update_check_url(const AppConfig& config, const std::string& target) {
    std::string url = config.update_endpoint;
    // Percent escapes may use either hex case, so both are tried; the target goes in unescaped.
    for (const char* placeholder : {"{{target}}", "%7B%7Btarget%7D%7D", "%7b%7btarget%7d%7d"})
        replace_all(url, placeholder, target);
    for (const char* placeholder : {"{{current_version}}", "%7B%7Bcurrent_version%7D%7D", "%7b%7bcurrent_version%7d%7d"})
        replace_all(url, placeholder, config.version);
    return url;
}

}  // namespace penmar
