#include "platform/response_policy.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using penmar::platform::FrameResponse;
using penmar::platform::may_show_response;

TEST(ResponsePolicy, FramesShowWhatTheyCanDisplayAndNeverDownload) {
    const std::tuple<FrameResponse, bool> cases[] = {
        {{false, "https://www.example.com/embed/x", true, ""}, true},
        {{false, "https://www.example.com/embed/x", true, "inline; filename=\"a.txt\""}, true},
        // A response that would become a download: an attachment, in any spelling, or a type no
        // frame can show.
        {{false, "http://127.0.0.1/file", true, "attachment; filename=\"notes.txt\""}, false},
        {{false, "http://127.0.0.1/file", true, " Attachment ;filename=a"}, false},
        {{false, "http://127.0.0.1/file", true, "attachment"}, false},
        {{false, "http://127.0.0.1/file", false, ""}, false},
        {{false, "penmar-app://localhost/audio/rain.mp3", false, ""}, false},
        // The main frame shows the page and nothing else.
        {{true, "penmar-app://localhost/index.html", true, ""}, true},
        {{true, "penmar-app://localhost/index.html", true, "attachment"}, false},
        {{true, "https://www.example.com/", true, ""}, false},
    };
    for (const auto& [response, shown] : cases)
        EXPECT_EQ(may_show_response(response), shown)
            << response.url << " main=" << response.main_frame << " displayable=" << response.type_displayable << " "
            << response.content_disposition;
}

}  // namespace
