// The test host under an address-space limit (what `prlimit --as` sets), set on the running host a
// little above what it maps: a line it has no room to hold is refused and the lines after it are
// answered; a first database request that has no room for the HTTP engine's thread fails alone, and
// the next one, with room again, is answered. The host never ends while requests wait.
#include "fault_support.hpp"
#include "host_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/sanitized_build.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace penmar::testing {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A sanitizer's runtime maps terabytes of shadow memory, so no address-space limit fits its host.
#define SKIP_WHEN_SANITIZED()                                                                           \
    if (sanitized_build) GTEST_SKIP() << "a sanitized host maps far more than any address-space limit"

TEST(HostOutOfMemory, ALineWithoutRoomToBeReadIsRefusedAndTheLinesAfterItAnswered) {
    SKIP_WHEN_SANITIZED();
    ScratchHome home;
    HostProcess host(home.path());
    host.expect_refused_lines();
    const auto created = host.call("create_project", {{"title", "Roomless"}, {"genre", ""}});
    ASSERT_TRUE(created.ok) << created.error;
    const std::string project = created.value.at("id");
    const std::string chapter = created.value.at("chapters").at(0).at("id");

    // Reading a line of 200 MiB needs a block of 256 MiB beside the 128 MiB it grows from.
    host.limit_address_space(256 * mib);
    host.send_line(std::string(200 * mib, ' '));
    const std::string document = chapter_document("after the long line");
    const auto saved = host.send("save_chapter", {{"projectId", project}, {"chapterId", chapter},
                                                  {"content", document}, {"wordCount", 4}});
    const auto loaded = host.send("load_chapter", {{"projectId", project}, {"chapterId", chapter}});
    const auto saved_answer = host.wait(saved, 60s);
    EXPECT_TRUE(saved_answer.ok) << saved_answer.error;
    const auto loaded_answer = host.wait(loaded);
    ASSERT_TRUE(loaded_answer.ok) << loaded_answer.error;
    EXPECT_EQ(loaded_answer.value, document);
    EXPECT_EQ(host.refused_lines(), std::vector<std::string>{"bad request line: out of memory"});
    host.finish();
}

TEST(HostOutOfMemory, ALineTooWideToReadIsRefusedWithoutEndingTheHost) {
    SKIP_WHEN_SANITIZED();
    ScratchHome home;
    HostProcess host(home.path());
    host.expect_refused_lines();
    ASSERT_TRUE(host.call("list_projects").ok);
    // Ten million empty records: the list of them needs a block of 256 MiB beside the 128 MiB it
    // grows from, and what was read must then be freed without the 128 MiB the usual way asks for.
    std::string line = R"({"id":0,"cmd":"list_projects","args":{"x":[)";
    for (int i = 0; i < 10'000'000; ++i) line += i == 0 ? "{}" : ",{}";
    line += "]}}";
    host.limit_address_space(200 * mib);
    host.send_line(line);
    const auto listed = host.call("list_projects");
    EXPECT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(host.refused_lines().size(), 1u);
    EXPECT_TRUE(host.refused_lines()[0].starts_with("bad request line: out of memory at line 1 column "))
        << host.refused_lines()[0];
    host.finish();
}

TEST(HostOutOfMemory, AFirstDatabaseRequestWithoutRoomForTheEnginesThreadFailsAlone) {
    SKIP_WHEN_SANITIZED();
    LoopbackHttpServer database([](HttpExchange& exchange) { exchange.write(http_reply("200 OK", "{}")); });
    ScratchHome home;
    HostProcess host(home.path(), {.environment = {"PENMAR_CHROMA_URL=" + database.url()}});
    // The workers are running once a first command has answered; the engine is made by the first
    // database request, and its thread's stack (8 MiB) has no room.
    ASSERT_TRUE(host.call("list_projects").ok);
    host.limit_address_space(2 * mib);
    const auto first = host.call("check_chroma_health");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error, "error sending request for url (" + database.url() + "/api/v2/heartbeat)");
    EXPECT_TRUE(host.call("list_projects").ok) << "the host did not go on";
    host.lift_address_space_limit();
    const auto second = host.call("check_chroma_health");
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value, true);
    host.finish();
}

}  // namespace
}  // namespace penmar::testing
