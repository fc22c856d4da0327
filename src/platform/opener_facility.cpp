/*
 * Answers two page commands, one opening an address and one showing files in the file manager.
 * Arguments are read first, and an address must pass the scope check, before any desktop work is
 * handed to the background, which then delivers the answer. The facility also supplies the page's
 * link_click script.
 */
#include "platform/opener_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/opener.hpp"
#include "platform/permissions.hpp"

#include <penmar/page_scripts.hpp>

namespace penmar::platform {

std::vector<std::string> OpenerFacility::page_scripts() const { return {std::string(page_scripts::link_click)}; }

std::expected<void, std::string> check_open_url(const std::string& url, const std::optional<std::string>& with) {
    if (url_in_scope(url, PermissionTable::program().opener_url_scope()) && !with) return {};
    return std::unexpected("Not allowed to open url " + url + (with ? " with " + *with : ""));
}

bool OpenerFacility::call(FacilityCall& call) {
    if (call.command == "open_url") {
        auto url = required_argument<std::string>(call, "url");
        if (!url) return answer_error(call, url.error());
        auto with = optional_argument<std::string>(call, "with");
        // Two layers: a failed read ends here, while a successful one holds an optional that is
        // empty when the page named no program.
        if (!with) return answer_error(call, with.error());
        if (auto allowed = check_open_url(*url, *with); !allowed) return answer_error(call, allowed.error());
        // The task takes over `call.answer`, so nothing after this may answer through `call`.
        run_in_background([url = std::move(*url), answer = std::move(call.answer)] {
            auto opened = open_with_default_application(url);
            answer(opened ? CommandResult(nullptr) : std::unexpected("Failed to open url: " + opened.error()));
        });
        return true;
    }
    if (call.command == "reveal_item_in_dir") {
        auto paths = required_argument<std::vector<std::string>>(call, "paths");
        if (!paths) return answer_error(call, paths.error());
        std::vector<std::filesystem::path> files(paths->begin(), paths->end());
        // Showing files may wait up to 5000 ms for the file manager's D-Bus reply.
        run_in_background([files = std::move(files), answer = std::move(call.answer)] {
            auto shown = reveal_in_file_manager(files);
            answer(shown ? CommandResult(nullptr) : std::unexpected("Failed to show the file: " + shown.error()));
        });
        return true;
    }
    return false;
}

}  // namespace penmar::platform
