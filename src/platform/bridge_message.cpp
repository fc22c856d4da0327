#include "platform/bridge_message.hpp"

#include <penmar/build_settings.hpp>

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace penmar::platform {
namespace {

// The largest integer a page's number holds exactly.
constexpr std::uint64_t max_message_id = (std::uint64_t{1} << 53) - 1;

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A member of the message given twice could carry one token and act on another value; keys given
// twice inside the arguments are left to the command's own decoding.
bool has_duplicate_member(const JsonDocument& document) {
    return std::any_of(document.duplicate_keys.begin(), document.duplicate_keys.end(),
                       [](const auto& entry) { return entry.first.find('/', 1) == std::string::npos; });
}

// True when `url` has this scheme and exactly this authority (host, and port if any). Anything else
// in the authority (another port, a user, a longer host name) makes it another origin.
bool in_origin(std::string_view url, std::string_view scheme, std::string_view authority) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || !equal_ignoring_case(url.substr(0, scheme_end), scheme)) return false;
    const std::string_view rest = url.substr(scheme_end + 3);
    // The authority ends at the path, query or fragment.
    return equal_ignoring_case(rest.substr(0, rest.find_first_of("/?#")), authority);
}

}  // namespace

std::string page_origin() { return std::string(page_scheme) + "://" + std::string(page_host); }

std::string page_url(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    return page_origin() + "/" + std::string(relative);
}

std::string_view development_server() { return build_settings::development_server; }

std::string page_start_url(std::string_view relative, std::string_view server) {
    return server.empty() ? page_url(relative) : std::string(server);
}

bool is_page_origin(std::string_view url, std::string_view server) {
    if (in_origin(url, page_scheme, page_host)) return true;
    if (server.empty()) return false;
    const auto scheme_end = server.find("://");
    const std::string_view rest = server.substr(scheme_end + 3);
    return in_origin(url, server.substr(0, scheme_end), rest.substr(0, rest.find('/')));
}

std::string page_script_pattern(std::string_view server) {
    if (server.empty()) return page_origin() + "/*";
    const auto authority_start = server.find("://") + 3;
    const std::string_view authority = server.substr(authority_start, server.find('/', authority_start) - authority_start);
    return std::string(server.substr(0, authority_start)) + std::string(authority.substr(0, authority.rfind(':'))) + "/*";
}

bool may_load_in_frame(std::string_view url, std::string_view server) {
    if (is_page_origin(url, server)) return true;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    for (std::string_view allowed : {"http", "https", "about", "data", "blob"})
        if (equal_ignoring_case(scheme, allowed)) return true;
    return false;
}

std::string new_bridge_token() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random bytes for the bridge token");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 0x0f];
    }
    return token;
}

bool same_token(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view json, std::string_view token) {
    auto parsed = parse_json(json);
    if (!parsed) return std::unexpected("not JSON");
    auto document = std::make_shared<JsonDocument>(std::move(*parsed));
    const ordered_json& message = document->value;
    const auto shape_error = std::unexpected(std::string("not an {id, cmd, args, token} record"));
    if (!message.is_object() || message.size() != 4 || has_duplicate_member(*document)) return shape_error;
    if (!message.contains("token") || !message.at("token").is_string()) return shape_error;
    // The token is checked before anything else is read, so a caller without it learns nothing more.
    if (token.empty() || !same_token(message.at("token").get_ref<const std::string&>(), token))
        return std::unexpected("wrong token");
    if (!message.contains("id") || !message.contains("cmd") || !message.contains("args")) return shape_error;
    const ordered_json& id = message.at("id");
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > max_message_id) return shape_error;
    if (!message.at("cmd").is_string() || !message.at("args").is_object()) return shape_error;

    BridgeMessage result;
    result.id = id.get<std::uint64_t>();
    result.cmd = message.at("cmd").get<std::string>();
    result.args = ArgumentRecord{std::move(document), "/args"};
    return result;
}

bool is_facility_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }

std::string facility_not_allowed_text(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

}  // namespace penmar::platform
