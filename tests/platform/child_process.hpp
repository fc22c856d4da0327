// Runs another program for a test (found on PATH unless given with a folder): arguments as a list, its own environment changes, its output
// read line by line while it runs.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace penmar::testing {

struct ChildOptions {
    std::map<std::string, std::optional<std::string>> environment;  // nullopt removes a variable
    std::string working_folder;                                     // empty: the test's own
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child wrote to its standard output, or nullopt at its end or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Waits for the child to end and returns its exit status (128 + signal when killed), or
    // nullopt after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

    void kill(int signal);
    pid_t pid() const { return pid_; }
    // Everything read from standard error so far (read when the child ends).
    const std::string& errors() const { return errors_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    std::string errors_;
    std::optional<int> status_;
};

}  // namespace penmar::testing
