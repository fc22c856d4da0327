/*
 * Checks how links to the program are picked from its start arguments and passed on. A first start
 * parses its single argument and keeps the link for get_current, while a second start compares the
 * raw text and sends all matches to the running instance in one event. FakeShell records the
 * events and focus requests that the tests count.
 */
#include "platform/deep_link.hpp"
#include "platform/deep_link_facility.hpp"
#include "platform/fake_shell.hpp"
#include "platform/second_instance.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using penmar::ordered_json;
using Arguments = std::vector<std::string>;
using Link = std::optional<std::string>;
const std::string program = "/usr/bin/penmar-studio";
// The encoded "%2B" has to come through as it is; decoding it would change the token.
const std::string auth_link = "penmar://auth?access_token=a.b-c&refresh_token=r%2B1";

TEST(SecondStartLinks, AreTheArgumentsThatBeginExactlyWithTheScheme) {
    // The text is compared without parsing, so capitals, a leading space or a missing slash rule
    // an argument out. Order and duplicates are kept, and the first argument is examined like the
    // others.
    const std::tuple<Arguments, Arguments> cases[] = {
        {{program}, {}},
        {{program, auth_link}, {auth_link}},
        {{program, "penmar://one", "--flag", "penmar://two"}, {"penmar://one", "penmar://two"}},
        {{program, "penmar://same", "penmar://same"}, {"penmar://same", "penmar://same"}},
        {{program, "PENMAR://x"}, {}},
        {{program, "penmar://"}, {"penmar://"}},
        {{program, "penmar:/x", "penmar:x", " penmar://x", "https://penmar.example"}, {}},
        {{program, "penmar://a|b"}, {"penmar://a|b"}},  // an argument is never split
        {{"penmar://as-program-path"}, {"penmar://as-program-path"}},
        {{}, {}},
    };
    for (const auto& [arguments, links] : cases)
        EXPECT_EQ(penmar::platform::select_deep_links(arguments, "penmar"), links) << testing::PrintToString(arguments);
}

TEST(FirstStartLink, IsTheOnlyArgumentWhenItParsesAndHasTheScheme) {
    const Arguments schemes{"penmar"};
    const std::tuple<Arguments, Link> cases[] = {
        {{program, auth_link}, Link(auth_link)},
        {{program, "PENMAR://auth?x=1"}, Link("penmar://auth?x=1")},  // the scheme is compared after parsing
        {{program, "penmar://"}, Link("penmar://")},
        {{program, auth_link, "--verbose"}, Link(std::nullopt)},
        {{program, "--verbose", auth_link}, Link(std::nullopt)},
        {{program, "https://example.com/"}, Link(std::nullopt)},
        {{program, "penmar-app://localhost/"}, Link(std::nullopt)},
        {{program, "not a url"}, Link(std::nullopt)},
        {{program, ""}, Link(std::nullopt)},
        {{program}, Link(std::nullopt)},
        {Arguments{}, Link(std::nullopt)},
    };
    for (const auto& [arguments, link] : cases)
        EXPECT_EQ(penmar::platform::first_start_deep_link(arguments, schemes), link) << testing::PrintToString(arguments);
}

// Calls the facility directly, without the routing, so both the full name and the bare command are
// filled in by hand. The facility must answer, or get() waits forever; an error answer makes
// value() throw.
ordered_json get_current(penmar::platform::DeepLinkFacility& facility) {
    std::promise<penmar::CommandResult> answered;
    penmar::platform::FacilityCall call;
    call.name = "plugin:deep-link|get_current";
    call.command = "get_current";
    call.args = penmar::ArgumentRecord::from_value(ordered_json::object());
    call.answer = [&](penmar::CommandResult result) { answered.set_value(std::move(result)); };
    EXPECT_TRUE(facility.call(call));
    return answered.get_future().get().value();
}

TEST(DeepLinkFacility, AnswersTheFirstStartsLinkOrNull) {
    penmar::testing::FakeShell shell;
    penmar::platform::DeepLinkFacility with_link(Arguments{program, "PENMAR://auth?access_token=t"});
    ASSERT_TRUE(with_link.setup(shell));
    EXPECT_EQ(get_current(with_link), ordered_json::parse(R"(["penmar://auth?access_token=t"])"));
    // Announced as an event too, which no page hears yet.
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "deep-link://new-url");

    // Neither no link nor two links counts as a first start's link, so the page gets null and not
    // an empty array.
    for (const auto& arguments : {Arguments{program}, Arguments{program, auth_link, auth_link}}) {
        penmar::platform::DeepLinkFacility without(arguments);
        ASSERT_TRUE(without.setup(shell));
        EXPECT_EQ(get_current(without), nullptr);
    }
}

TEST(SecondInstance, FocusesTheWindowAndSendsTheLinksOnlyWhenThereAreSome) {
    penmar::testing::FakeShell shell;
    penmar::platform::on_second_instance(shell, {program}, "/home/writer");
    EXPECT_EQ(shell.focus_requests, 1);
    EXPECT_TRUE(shell.events.empty());

    penmar::platform::on_second_instance(shell, {program, auth_link, "PENMAR://x", "penmar://"}, "");
    EXPECT_EQ(shell.focus_requests, 2);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "deep-link://new-url");
    EXPECT_EQ(shell.events[0].second, ordered_json::array({auth_link, "penmar://"}));
}

}  // namespace
