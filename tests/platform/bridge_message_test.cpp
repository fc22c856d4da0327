#include "platform/bridge_message.hpp"
#include "support/allocation_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace {

using penmar::platform::read_bridge_message;

TEST(PageOrigin, IsTheOwnSchemeAndHost) {
    EXPECT_EQ(penmar::platform::page_origin(), "penmar-app://localhost");
    EXPECT_EQ(penmar::platform::page_url("index.html"), "penmar-app://localhost/index.html");
    EXPECT_EQ(penmar::platform::page_url("/index.html"), "penmar-app://localhost/index.html");

    const std::tuple<std::string_view, bool> cases[] = {
        {"penmar-app://localhost", true},
        {"penmar-app://localhost/", true},
        {"penmar-app://localhost/index.html?x=1#top", true},
        {"penmar-app://localhost?x", true},
        {"PENMAR-APP://LocalHost/index.html", true},
        {"penmar-app://localhost:8080/", false},
        {"penmar-app://localhost.example.com/", false},
        {"penmar-app://user@localhost/", false},
        {"penmar-app://other/", false},
        {"penmar-app:localhost/", false},
        {"penmar://localhost/", false},
        {"https://localhost/", false},
        {"file:///home/writer/book.txt", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [url, own] : cases) EXPECT_EQ(penmar::platform::is_page_origin(url), own) << url;
}

// The main frame keeps the one address the window loads the page from; a fragment changes no
// document. The development server's page has its one address as well.
TEST(PageDocument, IsTheAddressThePageIsLoadedFromButForAFragment) {
    constexpr std::string_view packed = "penmar-app://localhost/index.html";
    constexpr std::string_view server = "http://127.0.0.1:1420/";
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {packed, "penmar-app://localhost/index.html", true},
        {packed, "penmar-app://localhost/index.html#top", true},
        {packed, "PENMAR-APP://LocalHost/index.html", true},
        {packed, "penmar-app://localhost/Penmar.svg", false},
        {packed, "penmar-app://localhost/assets/index-BwhOoDmt.js", false},
        {packed, "penmar-app://localhost/", false},
        {packed, "penmar-app://localhost", false},
        {packed, "penmar-app://localhost/index.html?x=1", false},
        {packed, "penmar-app://localhost/INDEX.HTML", false},
        {packed, "penmar-app://localhost/index.html/", false},
        {packed, "penmar-app://localhost/%69ndex.html", false},
        {packed, "penmar-app://localhost:80/index.html", false},
        {packed, "penmar-app://other/index.html", false},
        {packed, "https://localhost/index.html", false},
        {packed, "about:blank", false},
        {packed, "index.html", false},
        {packed, "", false},
        {server, "http://127.0.0.1:1420/", true},
        {server, "http://127.0.0.1:1420", true},
        {server, "http://127.0.0.1:1420/#x", true},
        {server, "http://127.0.0.1:1420/index.html", false},
        {server, "http://127.0.0.1:1420/src/main.tsx", false},
        {server, "http://127.0.0.1:1420/?x", false},
        {server, "http://127.0.0.1:1420?x", false},
        {server, "http://127.0.0.1:1421/", false},
        {server, "penmar-app://localhost/index.html", false},
    };
    for (const auto& [page, url, own] : cases)
        EXPECT_EQ(penmar::platform::is_page_document(url, page), own) << page << " " << url;
}

TEST(PageOrigin, FramesMayLoadTheWebButNoLocalFilesOrOtherSchemes) {
    const std::tuple<std::string_view, bool> cases[] = {
        {"penmar-app://localhost/index.html", true},
        {"https://www.example.com/embed/video", true},
        {"HTTP://example.com/", true},
        {"about:blank", true},
        {"data:text/html,hi", true},
        {"blob:penmar-app://localhost/1234", true},
        {"file:///home/writer/notes.txt", false},
        {"penmar://auth?code=1", false},
        {"mailto:ed@example.com", false},
        {"penmar-app://other/", false},
        {"no-scheme", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(penmar::platform::may_load_in_frame(url), allowed) << url;
}

// A development build names the Vite development server; every other build names none, and then
// the server's address is a stranger like any other.
TEST(PageOrigin, TheDevelopmentServerIsTheOwnPageOnlyInADevelopmentBuild) {
    constexpr std::string_view server = "http://127.0.0.1:1420/";
    const std::tuple<std::string_view, bool> cases[] = {
        // url, own page in a development build
        {"http://127.0.0.1:1420/", true},
        {"http://127.0.0.1:1420", true},
        {"http://127.0.0.1:1420/src/main.tsx?t=1700000000#x", true},
        {"HTTP://127.0.0.1:1420/", true},
        {"penmar-app://localhost/index.html", true},
        {"http://127.0.0.1:1421/", false},
        {"http://127.0.0.1/", false},
        {"http://127.0.0.1:14200/", false},
        {"https://127.0.0.1:1420/", false},
        {"http://localhost:1420/", false},
        {"http://user@127.0.0.1:1420/", false},
        {"ws://127.0.0.1:1420/", false},
        {"http://127.0.0.1:1420.example.com/", false},
    };
    for (const auto& [url, own_in_development] : cases) {
        EXPECT_EQ(penmar::platform::is_page_origin(url, server), own_in_development) << url;
        EXPECT_EQ(penmar::platform::is_page_origin(url, ""), url.starts_with("penmar-app:")) << url;
    }
    EXPECT_EQ(penmar::platform::page_start_url("index.html", server), "http://127.0.0.1:1420/");
    EXPECT_EQ(penmar::platform::page_start_url("index.html", ""), "penmar-app://localhost/index.html");
    EXPECT_EQ(penmar::platform::page_script_pattern(server), "http://127.0.0.1/*");
    EXPECT_EQ(penmar::platform::page_script_pattern(""), "penmar-app://localhost/*");
    // Frames of the page may still show the web in either build; the main frame is held to the page.
    EXPECT_TRUE(penmar::platform::may_load_in_frame("http://127.0.0.1:1420/", ""));
    EXPECT_FALSE(penmar::platform::may_load_in_frame("file:///etc/passwd", server));
}

TEST(BridgeToken, IsFreshHexadecimalPerCall) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const auto token = penmar::platform::new_bridge_token();
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(BridgeToken, ComparesWholeTexts) {
    EXPECT_TRUE(penmar::platform::same_token("abc", "abc"));
    EXPECT_FALSE(penmar::platform::same_token("abc", "abd"));
    EXPECT_FALSE(penmar::platform::same_token("abc", "ab"));
    EXPECT_FALSE(penmar::platform::same_token("", "a"));
}

const std::string token(64, 'a');

using penmar::ordered_json;
using penmar::platform::BridgeRefusal;

// A posted value as the page's script would build it, written here as JSON. A member given as
// {"$undefined": true} stands for undefined, one given as {"$text": "..."} for a text whose JSON form
// is the given text as it is (so it may hold what JSON cannot, such as half of a surrogate pair),
// and {"$function": true} for a value with no JSON form. Counts how often a member was written out.
class PostedJson final : public penmar::platform::PostedValue {
public:
    explicit PostedJson(ordered_json value) : value_(std::move(value)) {}

    mutable int written_out = 0;

    bool is_record() const override { return value_.is_object(); }
    bool has(std::string_view member) const override {
        const ordered_json* found = find(member);
        return found && !(found->is_object() && found->contains("$undefined"));
    }
    std::optional<std::string> text(std::string_view member) const override {
        const ordered_json* found = find(member);
        if (!found || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    }
    std::optional<double> number(std::string_view member) const override {
        const ordered_json* found = find(member);
        if (!found || !found->is_number()) return std::nullopt;
        return found->get<double>();
    }
    std::optional<std::string> json(std::string_view member) const override {
        ++written_out;
        const ordered_json* found = find(member);
        if (!found || !has(member) || (found->is_object() && found->contains("$function"))) return std::nullopt;
        if (found->is_object() && found->contains("$text")) return found->at("$text").get<std::string>();
        return found->dump();
    }

private:
    const ordered_json* find(std::string_view member) const {
        if (!value_.is_object()) return nullptr;
        const auto found = value_.find(std::string(member));
        return found == value_.end() ? nullptr : &*found;
    }
    ordered_json value_;
};

ordered_json call(ordered_json id, ordered_json cmd, ordered_json args) {
    return {{"id", std::move(id)}, {"cmd", std::move(cmd)}, {"args", std::move(args)}, {"token", token}};
}

TEST(BridgeMessage, ReadsACallWhateverItsArgumentsAre) {
    const std::tuple<ordered_json, ordered_json> cases[] = {
        {ordered_json{{"projectId", "p1"}, {"chapterId", "c1"}}, ordered_json{{"projectId", "p1"}, {"chapterId", "c1"}}},
        // Arguments that are not a record are the command's to refuse: it names its first key.
        {ordered_json::array(), ordered_json::array()},
        {nullptr, nullptr},
        {"text", "text"},
        {7, 7},
        // Absent arguments are an empty record, as for the test host.
        {ordered_json{{"$undefined", true}}, ordered_json::object()},
    };
    for (const auto& [args, read] : cases) {
        const auto message = read_bridge_message(PostedJson(call(7, "load_chapter", args)), token);
        ASSERT_TRUE(message) << args << ": " << message.error().reason;
        EXPECT_EQ(message->id, 7u);
        EXPECT_EQ(message->cmd, "load_chapter");
        EXPECT_EQ(message->args.value(), read) << args;
    }
    // Members the call does not use are ignored.
    ordered_json extra = call(0, "list_projects", ordered_json::object());
    extra["sent"] = "later";
    EXPECT_TRUE(read_bridge_message(PostedJson(extra), token));
}

TEST(BridgeMessage, AnswersACallItCannotReadThatCarriesTheTokenAndAnId) {
    // A script's text may hold half of a surrogate pair, which JSON writes as an escape that no
    // reader takes.
    const std::string half_pair = R"({"title":"Waves \ud83d"})";
    const auto reader_error = penmar::parse_json(half_pair);
    ASSERT_FALSE(reader_error);
    const std::tuple<ordered_json, std::string> cases[] = {
        {call(3, 5, ordered_json::object()), "Command 5 not found"},
        {call(3, nullptr, ordered_json::object()), "Command null not found"},
        {call(3, ordered_json{{"$undefined", true}}, ordered_json::object()), "Command undefined not found"},
        {call(3, "rename_project", ordered_json{{"$text", half_pair}}),
         "invalid args for command rename_project: " + reader_error.error().text()},
        {call(3, "rename_project", ordered_json{{"$function", true}}), "invalid args for command rename_project: not JSON"},
    };
    for (const auto& [posted, answer] : cases) {
        const auto message = read_bridge_message(PostedJson(posted), token);
        ASSERT_FALSE(message) << posted;
        EXPECT_EQ(message.error().answer_to, std::optional<std::uint64_t>(3)) << posted;
        EXPECT_EQ(message.error().answer, answer) << posted;
    }
}

// The writer's unsaved text is in the window's process: a call whose arguments there is no memory to
// take out of the page's value is answered as such, and the process goes on.
TEST(BridgeMessage, AnswersACallWithoutMemoryForItsArgumentsAsOutOfMemory) {
    // Arguments of a length nothing else here has, so the allocation of their copy is known.
    const std::string args = R"({"title":")" + std::string(100'003, 'w') + R"("})";
    const PostedJson posted(call(4, "rename_project", {{"$text", args}}));
    std::optional<std::expected<penmar::platform::BridgeMessage, penmar::platform::BridgeRefusal>> message;
    {
        penmar::testing::FailingAllocation failing(args.size() + 1);
        EXPECT_NO_THROW(message = read_bridge_message(posted, token));
        EXPECT_EQ(failing.failed(), 1u);
    }
    ASSERT_TRUE(message && !*message);
    EXPECT_EQ(message->error().answer_to, std::optional<std::uint64_t>(4));
    EXPECT_EQ(message->error().answer, "out of memory");
    EXPECT_TRUE(read_bridge_message(posted, token));
}

TEST(BridgeMessage, RefusesWithoutAnAnswerWhatLacksTheTokenOrAnId) {
    const auto with = [](const char* member, ordered_json value) {
        ordered_json message = call(1, "x", ordered_json::object());
        message[member] = std::move(value);
        return message;
    };
    ordered_json without_token = call(1, "x", ordered_json::object());
    without_token.erase("token");
    const std::tuple<ordered_json, std::string> cases[] = {
        {ordered_json::array({1, 2}), "not an {id, cmd, args, token} record"},
        {"text", "not an {id, cmd, args, token} record"},
        {without_token, "not an {id, cmd, args, token} record"},
        {with("token", 7), "not an {id, cmd, args, token} record"},
        {with("token", "wrong"), "wrong token"},
        {with("token", ""), "wrong token"},
        {with("token", token + "x"), "wrong token"},
        {with("id", -1), "no id the page can wait on"},
        {with("id", 1.5), "no id the page can wait on"},
        {with("id", "1"), "no id the page can wait on"},
        {with("id", 9007199254740992.0), "no id the page can wait on"},
        {with("id", ordered_json{{"$undefined", true}}), "no id the page can wait on"},
    };
    for (const auto& [posted, reason] : cases) {
        const PostedJson value(posted);
        const auto message = read_bridge_message(value, token);
        ASSERT_FALSE(message) << posted;
        EXPECT_EQ(message.error().reason, reason) << posted;
        EXPECT_EQ(message.error().answer_to, std::nullopt) << posted;
        EXPECT_EQ(message.error().reason.find(token), std::string::npos);
        // Nothing more of such a message, such as its arguments, is written out.
        EXPECT_EQ(value.written_out, 0) << posted;
    }
    // Without a token of its own the bridge accepts nothing, not even an empty token.
    ordered_json empty_token = call(1, "x", ordered_json::object());
    empty_token["token"] = "";
    EXPECT_FALSE(read_bridge_message(PostedJson(empty_token), ""));
}

TEST(BridgeMessage, NamesItsHandlerAfterTheToken) {
    EXPECT_EQ(penmar::platform::bridge_handler_name(token), "penmar-" + token);
}

TEST(BridgeMessage, TellsFacilityCallsFromProgramCommands) {
    EXPECT_TRUE(penmar::platform::is_facility_command("plugin:opener|open_url"));
    EXPECT_FALSE(penmar::platform::is_facility_command("list_projects"));
    EXPECT_FALSE(penmar::platform::is_facility_command("Plugin:opener|open_url"));
    EXPECT_EQ(penmar::platform::facility_not_allowed_text("plugin:opener|open_url"),
              "Command plugin:opener|open_url not allowed by ACL");
}

}  // namespace
