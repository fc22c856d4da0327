#include "platform/startup.hpp"

#include "lib/dispatch.hpp"
#include "platform/app_context.hpp"
#include "platform/application.hpp"
#include "platform/context_thread.hpp"
#include "platform/deep_link_facility.hpp"
#include "platform/opener_facility.hpp"
#include "platform/private_folders.hpp"
#include "platform/process_facility.hpp"
#include "platform/second_instance.hpp"
#include "platform/single_instance_facility.hpp"
#include "platform/test_automation.hpp"
#include "platform/updater_facility.hpp"

#include <iostream>
#include <memory>
#include <optional>

namespace penmar::platform {
namespace {

// The status of a start that failed before the window, as the process reports a fault.
constexpr int start_failed_status = 101;

}  // namespace

int run() {
    // Before anything is read from them or written to them.
    close_private_folders();

    AppBuilder builder;

    // The facilities in their fixed order. The single-instance facility comes before the deep-link
    // facility, so a start that hands over to a running instance ends before it takes any link.
    builder.add_facility(std::make_unique<OpenerFacility>());
    builder.add_facility(std::make_unique<SingleInstanceFacility>(on_second_instance));
    builder.add_facility(std::make_unique<DeepLinkFacility>());
    builder.add_facility(std::make_unique<UpdaterFacility>());
    builder.add_facility(std::make_unique<ProcessFacility>());

    builder.set_command_handler(dispatch_command);
    use_test_servers();

    // The context is built on a thread of its own with a large stack, never on the main thread.
    std::optional<AppContext> context;
    const auto built = run_on_thread_with_stack(context_thread_stack_bytes, [&] { context.emplace(build_app_context()); });
    if (!built) {
        if (built.error().failure == ThreadFailure::not_created)
            std::cerr << "unable to create thread with 8MiB stack: " << built.error().detail << '\n';
        else
            std::cerr << "the application context failed during creation: " << built.error().detail << '\n';
        return start_failed_status;
    }

    auto app = builder.build(std::move(*context));
    if (!app) {
        std::cerr << "error while running Penmar Studio: " << app.error() << '\n';
        return start_failed_status;
    }
    if (!*app) return 0;  // handed over to the running instance
    return (*app)->run();
}

}  // namespace penmar::platform
