// Starting the program again in place of the running process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace penmar::platform {

// The running program's file, as the system knows it. Read it before an update may replace the
// file: afterwards the system names the old, removed file.
std::expected<std::filesystem::path, std::string> executable_path();

// Replaces the process image with `program`, started without the original arguments (a link that
// started this run is not taken again) but with the restart's mark, with the same environment and
// with no descriptor but standard input, output and error, and with the open-file limit the system
// gave this run. Returns only on failure.
std::string restart_program(const std::filesystem::path& program);

// The first argument of an image a restart started.
inline constexpr std::string_view restarted_mark = "--penmar-restarted";

// Called first thing in `main`, before any thread runs. In an image a restart started (its first
// argument is the restart's mark) it closes every descriptor above standard error and takes the mark
// out of the arguments. The image before marks its descriptors close-on-exec just before it is
// replaced, but another of its threads can open one without the flag in the instant between the two
// (libcurl's wake-up sockets, a file of WebKit's or GLib's), and a kernel before Linux 5.11 cannot
// mark them all at once; nothing the new image needs is open yet.
// A start that is not a restart keeps whatever it was handed.
void let_go_of_earlier_image(int& argc, char** argv);

}  // namespace penmar::platform
