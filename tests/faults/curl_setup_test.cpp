// libcurl is set up while the host has one thread, on the thread that lasts as long as the
// process: curl_global_init is not safe to run beside other threads, and the TLS library it starts
// keeps state of the thread that runs it. Without the set-up at the start of main, the HTTP engine
// made it on a database worker, with the command threads running.
#include "fault_support.hpp"

#include "support/loopback_http_server.hpp"

#include <fstream>
#include <sstream>

namespace penmar::testing {
namespace {

TEST(CurlSetUp, RunsOnceOnTheHostsMainThreadBeforeAnyOtherThreadStarts) {
    ScratchHome home;
    const auto report = home.path() / "curl-init.txt";
    LoopbackHttpServer database([](HttpExchange& exchange) { exchange.write(http_reply("200 OK", "{}")); });
    {
        HostProcess host(home.path(), {.environment = {"LD_PRELOAD=" PENMAR_CURL_INIT_WATCH_PATH,
                                                        "PENMAR_CURL_INIT_REPORT=" + report.string(),
                                                        "PENMAR_CHROMA_URL=" + database.url()}});
        // A database request starts the HTTP engine, which would set libcurl up had main not.
        const auto health = host.call("check_chroma_health");
        ASSERT_TRUE(health.ok) << health.error;
        EXPECT_EQ(health.value, true);
        EXPECT_EQ(host.finish(), 0);
    }
    std::ifstream in(report);
    std::stringstream calls;
    calls << in.rdbuf();
    EXPECT_EQ(calls.str(), "main 1 threads 1\n");
}

}  // namespace
}  // namespace penmar::testing
