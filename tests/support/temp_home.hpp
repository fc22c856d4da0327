// A fresh home folder per test, so data folders never touch the real user's.
#pragma once

#include <filesystem>
#include <string>

namespace penmar::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The data folder the program uses under this home.
    std::filesystem::path data_folder() const;

private:
    std::filesystem::path path_;
    std::string old_home_;
    std::string old_data_home_;
    bool had_data_home_ = false;
};

}  // namespace penmar::testing
