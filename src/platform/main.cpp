// Entry point of the desktop program.
#include "lib/files.hpp"
#include "platform/startup.hpp"

int main() {
    penmar::ignore_file_size_signal();
    return penmar::platform::run();
}
