// Entry point of the desktop program.
#include "lib/curl_setup.hpp"
#include "lib/files.hpp"
#include "lib/memory_release.hpp"
#include "lib/open_file_limit.hpp"
#include "platform/earlier_children.hpp"
#include "platform/painting.hpp"
#include "platform/process_arguments.hpp"
#include "platform/process_restart.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
    penmar::platform::let_go_of_earlier_image(argc, argv);
    penmar::platform::take_process_arguments(argc, argv);
    penmar::ignore_file_size_signal();
    penmar::raise_open_file_limit();
    penmar::release_large_blocks_at_once();
    // Decided before anything else runs: the web processes inherit the environment, and changing it
    // is only safe while the program has one thread.
    penmar::platform::choose_page_raster();
    penmar::set_up_curl();
    penmar::platform::reap_children_of_earlier_image();
    return penmar::platform::run();
}
