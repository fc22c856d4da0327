// A real penmar-host in a child process, for tests that must kill it, limit it, or run several at
// once on one data folder. Requests go out as JSON lines; answers are kept by id as they arrive.
#pragma once

#include "lib/strict_json.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::testing {

using namespace std::chrono_literals;

// A fresh home folder that the test process itself never switches to: hosts get it through their
// environment, so several tests (and several hosts) can each have their own.
class ScratchHome {
public:
    ScratchHome();
    explicit ScratchHome(std::filesystem::path existing);  // an already-made folder (a mount point)
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path projects() const;
    std::filesystem::path project(std::string_view project_id) const { return projects() / project_id; }
    std::filesystem::path chapter_file(std::string_view project_id, std::string_view chapter_id) const;

private:
    std::filesystem::path path_;
    bool owned_;
};

struct HostAnswer {
    bool ok = false;
    ordered_json value;  // the result when ok
    std::string error;   // the error text otherwise
};

struct HostOptions {
    // RLIMIT_FSIZE for the host. The host itself ignores SIGXFSZ, so a write past the limit
    // fails with EFBIG instead of ending the process.
    std::optional<rlim_t> file_size_limit = std::nullopt;
    // More environment variables for the host, as "NAME=value"; each replaces one of the same name.
    std::vector<std::string> environment = {};
    // RLIMIT_NOFILE for the host, as `prlimit --nofile=SOFT:HARD` sets it.
    std::optional<rlimit> open_files_limit = std::nullopt;
};

class HostProcess {
public:
    explicit HostProcess(const std::filesystem::path& home, HostOptions options = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Sends one request without waiting for its answer; answers the request id.
    std::int64_t send(std::string_view command, const ordered_json& args);
    // Sends `line` and a line end as they are (a line the host cannot read, or one too long for it).
    void send_line(std::string_view line);

    // Waits for the answer of `id`, keeping every other answer that arrives meanwhile. A host that
    // does not answer in time, or dies, fails the test and answers an error.
    HostAnswer wait(std::int64_t id, std::chrono::milliseconds timeout = 20s);
    // The same without failing the test: nothing when no answer came within `timeout`.
    std::optional<HostAnswer> answer_within(std::int64_t id, std::chrono::milliseconds timeout);
    // The same for a host that may take the machine's memory: one whose peak passes `limit_kib`
    // meanwhile is killed at once, fails the test and answers the error "killed".
    std::optional<HostAnswer> answer_within_memory(std::int64_t id, std::chrono::milliseconds timeout,
                                                   std::size_t limit_kib);
    HostAnswer call(std::string_view command, const ordered_json& args = ordered_json::object());

    // Reads answers until `count` have arrived in all, or until `timeout`.
    void wait_for_answers(std::size_t count, std::chrono::milliseconds timeout = 20s);
    const std::map<std::int64_t, HostAnswer>& answers() const { return answers_; }
    // The error texts of the lines the host refused without an id ({"id":null,"err":...}), in order,
    // once a test said it sends such lines; until then such a line fails the test.
    void expect_refused_lines() { refused_lines_expected_ = true; }
    const std::vector<std::string>& refused_lines() const { return refused_lines_; }

    // Kills the host with SIGKILL, reaps it, and keeps the answers it had written before it died.
    void kill_now();

    // Closes its input and waits for it to finish what it has; answers its exit status.
    int finish(std::chrono::milliseconds timeout = 20s);

    // Limits the running host's address space (RLIMIT_AS, as `prlimit --as` sets it) to what it
    // maps now and `room` bytes more, so that what it does next runs out of memory where it needs
    // more than that, until the limit is lifted.
    void limit_address_space(std::size_t room);
    void lift_address_space_limit();

    // Peak resident memory of the host so far (VmHWM), in KiB.
    std::size_t peak_memory_kib() const;
    // Resident memory of the host now (VmRSS), in KiB.
    std::size_t resident_memory_kib() const;
    // A line of the host's /proc/<pid>/limits ("Max open files  4096  4096  files"), or "".
    std::string limit_line(std::string_view name) const;

private:
    void read_some(std::chrono::milliseconds timeout);
    std::size_t status_kib(std::string_view field) const;
    void take_lines();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::int64_t next_id_ = 1;
    std::string buffer_;
    std::map<std::int64_t, HostAnswer> answers_;
    std::vector<std::string> refused_lines_;
    bool refused_lines_expected_ = false;
};

// A chapter document in the editor's form whose text is `marker` followed by about `bytes` bytes of
// words, so tests can tell versions apart and make writes take a while.
std::string chapter_document(std::string_view marker, std::size_t bytes = 0);

// Reads a whole file; fails the test and answers nothing when it cannot.
std::optional<std::string> file_bytes(const std::filesystem::path& path);

// Whether a name is one of the writer's temporary files (".<target>.<random>.tmp").
bool is_temporary_file(const std::filesystem::path& path);

}  // namespace penmar::testing
