#include "platform/bridge_message.hpp"

#include <penmar/build_settings.hpp>

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace penmar::platform {
namespace {

// The largest integer a page's number holds exactly.
constexpr std::uint64_t max_message_id = (std::uint64_t{1} << 53) - 1;

// True when `url` has this scheme and exactly this authority (host, and port if any). Anything else
// in the authority (another port, a user, a longer host name) makes it another origin.
bool in_origin(std::string_view url, std::string_view scheme, std::string_view authority) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || !equal_ignoring_case(url.substr(0, scheme_end), scheme)) return false;
    const std::string_view rest = url.substr(scheme_end + 3);
    // The authority ends at the path, query or fragment.
    return equal_ignoring_case(rest.substr(0, rest.find_first_of("/?#")), authority);
}

// An address split after its authority: {"scheme://authority", "/path?query"}, the path "/" when
// there is none. Empty for an address without an authority.
std::pair<std::string_view, std::string_view> split_after_authority(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto rest_start = url.find_first_of("/?", scheme_end + 3);
    if (rest_start == std::string_view::npos) return {url, "/"};
    return {url.substr(0, rest_start), url.substr(rest_start)};
}

// The name and arguments of a call whose token and id were read.
std::expected<BridgeMessage, BridgeRefusal> read_call(const PostedValue& posted, std::uint64_t id) {
    const auto answer_with = [id](std::string reason, std::string answer) {
        return std::unexpected(BridgeRefusal{std::move(reason), id, std::move(answer)});
    };
    auto cmd = posted.text("cmd");
    if (!cmd) {
        const std::string name = posted.has("cmd") ? posted.json("cmd").value_or("?") : "undefined";
        return answer_with("the command name is not a text", command_not_found_text(name));
    }

    BridgeMessage result;
    result.id = id;
    if (!posted.has("args")) {
        result.args = ArgumentRecord::from_value(ordered_json::object());
    } else {
        const auto args = posted.json("args");
        if (!args) return answer_with("arguments without a JSON form", "invalid args for command " + *cmd + ": not JSON");
        auto parsed = parse_json(*args);
        if (!parsed)
            return answer_with("arguments that are not JSON", "invalid args for command " + *cmd + ": " + parsed.error().text());
        result.args = ArgumentRecord{std::make_shared<JsonDocument>(std::move(*parsed)), ""};
    }
    result.cmd = std::move(*cmd);
    return result;
}

}  // namespace

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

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

bool is_page_document(std::string_view url, std::string_view page) {
    // A fragment names a place in the document, not another document.
    const auto [origin, rest] = split_after_authority(url.substr(0, url.find('#')));
    const auto [own_origin, own_rest] = split_after_authority(page);
    return !origin.empty() && equal_ignoring_case(origin, own_origin) && rest == own_rest;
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

std::string bridge_handler_name(std::string_view token) { return "penmar-" + std::string(token); }

std::expected<BridgeMessage, BridgeRefusal> read_bridge_message(const PostedValue& posted, std::string_view token) {
    const auto refuse = [](std::string reason) { return std::unexpected(BridgeRefusal{std::move(reason), {}, {}}); };
    if (!posted.is_record()) return refuse("not an {id, cmd, args, token} record");
    // The token is checked before anything else is read, so a caller without it learns nothing more
    // and costs nothing more.
    const auto sent_token = posted.text("token");
    if (!sent_token) return refuse("not an {id, cmd, args, token} record");
    if (token.empty() || !same_token(*sent_token, token)) return refuse("wrong token");
    const auto id = posted.number("id");
    if (!id || !(*id >= 0) || *id > static_cast<double>(max_message_id) || *id != std::floor(*id))
        return refuse("no id the page can wait on");

    // From here on the call has an id the page waits on, so running out of memory while its name and
    // arguments are taken out of the page's value is its answer. Both texts fit in a string's own
    // buffer: nothing is allocated to make them.
    try {
        return read_call(posted, static_cast<std::uint64_t>(*id));
    } catch (const std::bad_alloc&) {
        return std::unexpected(BridgeRefusal{out_of_memory_text, static_cast<std::uint64_t>(*id), out_of_memory_text});
    }
}

bool is_facility_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }

std::string facility_not_allowed_text(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

}  // namespace penmar::platform
