#include "platform/bridge_message.hpp"

#include <gtest/gtest.h>

#include <set>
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

TEST(BridgeMessage, ReadsAWellFormedCall) {
    const auto message = read_bridge_message(
        R"({"id":7,"cmd":"load_chapter","args":{"projectId":"p1","chapterId":"c1"},"token":")" + token + "\"}", token);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->id, 7u);
    EXPECT_EQ(message->cmd, "load_chapter");
    EXPECT_EQ(message->args.value(), (penmar::ordered_json{{"projectId", "p1"}, {"chapterId", "c1"}}));
}

TEST(BridgeMessage, LeavesKeysGivenTwiceInsideTheArgumentsToTheCommand) {
    const auto message =
        read_bridge_message(R"({"id":0,"cmd":"x","args":{"a":1,"a":2},"token":")" + token + "\"}", token);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->id, 0u);
    EXPECT_EQ(message->args.document->duplicate_keys.count("/args/a"), 1u);
}

TEST(BridgeMessage, RefusesEverythingElse) {
    const std::string good_token = "\"token\":\"" + token + "\"";
    const std::tuple<std::string, std::string> cases[] = {
        {"not json", "not JSON"},
        {"[1,2]", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":{}})", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":{},"token":"wrong"})", "wrong token"},
        {R"({"id":1,"cmd":"x","args":{},"token":""})", "wrong token"},
        {R"({"id":1,"cmd":"x","args":{},"token":7})", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":{},"token":")" + token + "x\"}", "wrong token"},
        // A second token member must not be able to stand in for the first.
        {R"({"id":1,"cmd":"x","args":{},"token":"wrong",)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":{},"extra":1,)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x",)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":[],)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":"x","args":null,)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"cmd":5,"args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":-1,"cmd":"x","args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1.5,"cmd":"x","args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":"1","cmd":"x","args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":9007199254740992,"cmd":"x","args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
        {R"({"id":1,"id":2,"cmd":"x","args":{},)" + good_token + "}", "not an {id, cmd, args, token} record"},
    };
    for (const auto& [json, reason] : cases) {
        const auto message = read_bridge_message(json, token);
        ASSERT_FALSE(message) << json;
        EXPECT_EQ(message.error(), reason) << json;
        EXPECT_EQ(message.error().find(token), std::string::npos);
    }
    // Without a token of its own the bridge accepts nothing, not even an empty token.
    EXPECT_FALSE(read_bridge_message(R"({"id":1,"cmd":"x","args":{},"token":""})", ""));
}

TEST(BridgeMessage, TellsFacilityCallsFromProgramCommands) {
    EXPECT_TRUE(penmar::platform::is_facility_command("plugin:opener|open_url"));
    EXPECT_FALSE(penmar::platform::is_facility_command("list_projects"));
    EXPECT_FALSE(penmar::platform::is_facility_command("Plugin:opener|open_url"));
    EXPECT_EQ(penmar::platform::facility_not_allowed_text("plugin:opener|open_url"),
              "Command plugin:opener|open_url not allowed by ACL");
}

}  // namespace
