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
        // The main frame shows the page's own document and nothing else: not the web, and not
        // another of the program's files, which a frame inside the page could send it to.
        {{true, "penmar-app://localhost/index.html", true, ""}, true},
        {{true, "penmar-app://localhost/index.html#chapter", true, ""}, true},
        {{true, "penmar-app://localhost/index.html", true, "attachment"}, false},
        {{true, "https://www.example.com/", true, ""}, false},
        {{true, "penmar-app://localhost/Penmar.svg", true, ""}, false},
        {{true, "penmar-app://localhost/", true, ""}, false},
        // Frames inside the page may show the program's files.
        {{false, "penmar-app://localhost/Penmar.svg", true, ""}, true},
    };
    for (const auto& [response, shown] : cases)
        EXPECT_EQ(may_show_response(response, "penmar-app://localhost/index.html"), shown)
            << response.url << " main=" << response.main_frame << " displayable=" << response.type_displayable << " "
            << response.content_disposition;
}

}  // namespace
