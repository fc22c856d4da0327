// The vector database the tests talk to: the real server that scripts/test starts for the run.
#pragma once

#include <optional>
#include <string>

namespace penmar::testing {

// PENMAR_CHROMA_URL ("http://127.0.0.1:<port>"), or nothing when no server was started for this run.
std::optional<std::string> chroma_server_url();

// Points the commands at that server; false (and the test should skip) when there is none.
bool use_test_chroma_server();

// A loopback address on which nothing listens.
std::string closed_port_url();

// A name no other test uses, for collections, projects and document ids.
std::string unique_name(const std::string& prefix);

}  // namespace penmar::testing

// Skips the current test when no Chroma server runs; scripts/test always starts one.
#define PENMAR_REQUIRE_CHROMA()                                                                             \
    do {                                                                                                    \
        if (!::penmar::testing::use_test_chroma_server())                                                   \
            GTEST_SKIP() << "PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run";  \
    } while (false)
