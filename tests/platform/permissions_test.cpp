/*
 * Pins down what the program's permission table lets a page call and which addresses may be
 * opened. The tests read the one table of the program: first its list of granted names, then its
 * verdict on a name, a window and a page context, where all three have to fit. Glob matching is
 * tested on its own, since the address scope consists of such patterns, and the last test applies
 * that scope to whole addresses. Expected errors are compared in full, because they repeat the
 * caller's input unchanged.
 */
#include "platform/opener_facility.hpp"
#include "platform/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

using penmar::platform::PageContext;
using penmar::platform::PermissionTable;

const PermissionTable& table() { return PermissionTable::program(); }

// Drops the error and keeps the verdict. The defaults are the window and page context for which
// commands are granted, so a test can pass just a name.
bool allowed(std::string_view name, std::string_view window = "main", PageContext page = PageContext::local) {
    return table().check(name, window, page).has_value();
}

// The total and the counts per facility are both fixed, so a grant added or removed in the table
// has to be changed here too.
TEST(PermissionTable, GrantsNinetyFourFacilityCommandsToWindowMain) {
    const auto& granted = table().granted();
    EXPECT_EQ(granted.size(), 94u);
    // Sorted order is also what makes the next check valid: adjacent_find sees only neighbours,
    // and equal names are sure to be neighbours only in a sorted list.
    EXPECT_TRUE(std::is_sorted(granted.begin(), granted.end()));
    EXPECT_EQ(std::adjacent_find(granted.begin(), granted.end()), granted.end()) << "a name is granted twice";

    std::map<std::string, int> per_facility;
    for (const auto& name : granted) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        // Takes the text between "plugin:", which is 7 characters long, and the '|'. In
        // "plugin:updater|check" the '|' is at 14, so 14 - 7 = 7 characters give "updater". The
        // assertion before it guarantees that position 7 exists.
        ++per_facility[name.substr(7, name.find('|') - 7)];
    }
    // These counts add up to the 94 above. They also catch a grant that moves from one facility to
    // another, which leaves the total unchanged.
    const std::map<std::string, int> expected{{"app", 7},  {"deep-link", 1}, {"event", 4},     {"image", 5},
                                              {"menu", 22}, {"opener", 2},    {"path", 8},      {"process", 1},
                                              {"resources", 1}, {"tray", 11},  {"updater", 2},  {"webview", 4},
                                              {"window", 26}};
    // Comparing whole maps also fails when a facility appears that is not listed here.
    EXPECT_EQ(per_facility, expected);
}

TEST(PermissionTable, AllowsExactlyTheGrantedNames) {
    // The page's own calls, and a few granted commands it never makes.
    for (const auto* name : {"plugin:deep-link|get_current", "plugin:event|listen", "plugin:event|unlisten",
                             "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:updater|check",
                             "plugin:updater|download_and_install", "plugin:process|restart", "plugin:window|title",
                             "plugin:window|internal_toggle_maximize", "plugin:app|version", "plugin:resources|close",
                             "plugin:menu|set_as_windows_menu_for_nsapp"})
        EXPECT_TRUE(allowed(name)) << name;

    // Commands of the same facilities that the capability does not grant, look-alikes and case
    // variants: each refused with the full name as the page sent it.
    using namespace std::string_view_literals;
    // The names are string views because one of them ends in a NUL character. With the sv suffix
    // that character is part of the name; as a plain C string the name would end before it and be
    // the granted "plugin:updater|check".
    for (const std::string_view name : std::initializer_list<std::string_view>
         {"plugin:updater|download"sv, "plugin:updater|install", "plugin:process|exit", "plugin:window|set_title",
          "plugin:window|close", "plugin:window|create", "plugin:webview|create_webview", "plugin:opener|open_path",
          "plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:app|app_hide",
          "plugin:Updater|check", "plugin:updater|Check", "PLUGIN:updater|check", "plugin:updater|check ",
          " plugin:updater|check", "plugin:updater|check|check", "plugin:updater|", "plugin:|check",
          "plugin:core:window|title", "plugin:window:title", "plugin:updater|download-and-install",
          "plugin:updater|allow-check", "plugin:updater|check\0"sv, "plugin:deep_link|get_current", "plugin:"}) {
        const auto refused = table().check(name, "main", PageContext::local);
        ASSERT_FALSE(refused) << name;
        // The name is copied with its full length, so blanks and the trailing NUL must come back
        // in the message as well.
        EXPECT_EQ(refused.error(), "Command " + std::string(name) + " not allowed by ACL");
    }
}

TEST(PermissionTable, RefusesOtherWindowsAndPagesThatAreNotTheProgramsOwn) {
    // The first pair has the right window but a remote page; the others have a local page but the
    // wrong window. "Main" shows that window names are compared with case, and "" that a missing
    // name does not count as the main window.
    for (const auto& [window, page] : {std::tuple{"main", PageContext::remote}, std::tuple{"settings", PageContext::local},
                                       std::tuple{"Main", PageContext::local}, std::tuple{"", PageContext::local}}) {
        // This command is granted to the main window on a local page, so the refusal can only come
        // from the window or the page. The message does not tell which.
        const auto refused = table().check("plugin:updater|check", window, page);
        ASSERT_FALSE(refused) << window;
        EXPECT_EQ(refused.error(), "Command plugin:updater|check not allowed by ACL");
    }
}

TEST(GlobMatching, StarStandsForAnyRunAndTheRestIsExact) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"https://*", "https://", true},
        {"https://*", "https://example.com/a/b?c#d", true},
        {"https://*", "HTTPS://example.com", false},
        {"https://*", "https:/example.com", false},
        {"*", "", true},
        {"a*b*c", "a--b--c", true},
        {"a*b*c", "a--c--b", false},
        {"a*c", "abcabd", false},
        {"a*c", "abcabc", true},
        {"", "", true},
        {"", "x", false},
        {"x**", "x", true},
    };
    for (const auto& [pattern, text, matches] : cases)
        EXPECT_EQ(penmar::platform::glob_matches(pattern, text), matches) << pattern << " / " << text;
}

TEST(OpenUrlScope, OpensWebMailAndTelephoneAddressesOnly) {
    // Each case holds the address, the program named to open it, if any, and the expected error,
    // where an empty text means the address is allowed. Schemes are compared exactly, so capitals
    // or a leading blank lead to a refusal; that blank is why one message has two spaces after
    // "url".
    const std::tuple<std::string, std::optional<std::string>, std::string> cases[] = {
        {"https://accounts.example.com/auth?nonce=1", std::nullopt, ""},
        {"http://example.com", std::nullopt, ""},
        {"mailto:writer@example.com", std::nullopt, ""},
        {"tel:+15551234", std::nullopt, ""},
        {"https://", std::nullopt, ""},
        {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
        {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
        {"HTTPS://example.com", std::nullopt, "Not allowed to open url HTTPS://example.com"},
        {"Mailto:writer@example.com", std::nullopt, "Not allowed to open url Mailto:writer@example.com"},
        {"penmar://auth", std::nullopt, "Not allowed to open url penmar://auth"},
        {" https://example.com", std::nullopt, "Not allowed to open url  https://example.com"},
        {"", std::nullopt, "Not allowed to open url "},
        // A named program is never used, even for an address in the scope.
        {"https://example.com", "firefox", "Not allowed to open url https://example.com with firefox"},
        {"file:///bin/sh", "sh", "Not allowed to open url file:///bin/sh with sh"},
    };
    for (const auto& [url, with, error] : cases) {
        // An address that is allowed by mistake is compared as an empty text, so the test reports
        // a mismatch and never reads an error that is not there.
        const auto checked = penmar::platform::check_open_url(url, with);
        if (error.empty()) EXPECT_TRUE(checked) << url;
        else EXPECT_EQ(checked ? "" : checked.error(), error) << url;
    }
    // Compared as a vector, so the order of the patterns counts as well as their text.
    EXPECT_EQ(table().opener_url_scope(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
