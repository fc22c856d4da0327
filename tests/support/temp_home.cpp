/*
 * Gives a test a temporary home by pointing HOME and XDG_DATA_HOME into a new folder, then
 * restores both and deletes the folder. The environment belongs to the whole process, so two of
 * these must be nested, not interleaved.
 */
#include "support/temp_home.hpp"

#include "lib/app_config.hpp"

#include <cstdlib>
#include <stdexcept>

namespace penmar::testing {

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "penmar-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    had_data_home_ = std::getenv("XDG_DATA_HOME") != nullptr;
    if (had_data_home_) old_data_home_ = std::getenv("XDG_DATA_HOME");
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ / ".local/share").c_str(), 1);
}

TempHome::~TempHome() {
    setenv("HOME", old_home_.c_str(), 1);
    if (had_data_home_) setenv("XDG_DATA_HOME", old_data_home_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempHome::data_folder() const { return path_ / ".local/share" / app_config().identifier; }

}  // namespace penmar::testing
