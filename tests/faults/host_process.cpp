/*
 * Runs the host program as a child process behind two pipes, writes it one JSON request per line
 * and files its answers by request id. No thread reads in the background: answers come in while a
 * method here is sending, waiting or ending the host, through read_some into buffer_ and from
 * there through take_lines into answers_. An output_ of -1 means that the host's output has ended,
 * and exited_ that the process has been reaped; the waiting loops and the destructor rely on both.
 * A host is ended once, by finish for an orderly exit or by kill_now for a sudden one. The rest
 * makes the scratch home folder the host works in and the chapter documents and file checks for
 * the tests.
 */
#include "host_process.hpp"

#include "lib/app_config.hpp"
#include "lib/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace penmar::testing {

// --- ScratchHome ---------------------------------------------------------------------------------

namespace {

// The tests make thousands of small durable writes. On a memory file system fsync costs nothing, so
// the same bursts run in a fraction of the time and overlap far more; what a killed process leaves
// behind (the page cache) is the same on any file system.
std::filesystem::path scratch_root() {
    const std::filesystem::path memory = "/dev/shm";
    // Creating entries in a folder takes both write and search permission, so both are asked for
    // before the memory file system is chosen.
    if (::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
    return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchHome::ScratchHome() : owned_(true) {
    // mkdtemp replaces the six X's inside the string itself, so the path can only be taken from it
    // after the call.
    std::string pattern = (scratch_root() / "penmar-fault-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// A folder given by the caller is only borrowed: the destructor leaves it in place.
ScratchHome::ScratchHome(std::filesystem::path existing) : path_(std::move(existing)), owned_(false) {}

ScratchHome::~ScratchHome() {
    if (!owned_) return;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchHome::projects() const {
    // The part up to .local/share must agree with the XDG_DATA_HOME that host_environment sets.
    return path_ / ".local/share" / app_config().identifier / "penmar" / "projects";
}

std::filesystem::path ScratchHome::chapter_file(std::string_view project_id, std::string_view chapter_id) const {
    return project(project_id) / "chapters" / (std::string(chapter_id) + ".lexical");
}

// --- HostProcess ---------------------------------------------------------------------------------

namespace {

// The test's own environment with the home folders moved to `home`; a variable in `extra`
// ("NAME=value") takes the place of the test's variable of that name.
std::vector<std::string> host_environment(const std::filesystem::path& home, const std::vector<std::string>& extra) {
    const auto replaced = [&extra](std::string_view variable) {
        // The name keeps its '=', so that a given "HOME=/x" matches "HOME=..." but not
        // "HOMEPAGE=...".
        const std::string_view name = variable.substr(0, variable.find('=') + 1);
        for (const auto& given : extra)
            if (given.starts_with(name)) return true;
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // Every XDG_ variable is dropped, not just the three set again below, so that none leads
        // the host out of the scratch home.
        if (text.starts_with("HOME=") || text.starts_with("XDG_") || replaced(text)) continue;
        variables.emplace_back(text);
    }
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& home, HostOptions options) {
    // A host killed mid-write closes its pipe; the test must see EPIPE, not die of SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    // In each pair, [0] is the reading end and [1] the writing end. O_CLOEXEC closes these
    // descriptors at exec, leaving the host only the copies made by dup2. Had the host inherited
    // its own input's writing end, closing ours in finish would never show it an end of input.
    int to_host[2];
    int from_host[2];
    if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls run.
    const auto variables = host_environment(home, options.environment);
    // These pointers lead into the strings of `variables`, which must stay alive and unchanged
    // until execve. The closing null pointer marks the end of the list.
    std::vector<char*> environment;
    for (const auto& variable : variables) environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    const std::string path = PENMAR_HOST_PATH;
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test that crashes must not leave hosts running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. One that died between fork
        // and prctl shows up here as a changed parent id.
        if (::getppid() != parent) ::_exit(126);
        ::dup2(to_host[0], STDIN_FILENO);
        ::dup2(from_host[1], STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        // Limits are set in the child, so they bind the host and not the test.
        if (options.file_size_limit) {
            const rlimit limit{*options.file_size_limit, *options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Exit codes tell the early ends apart in finish's message: 125 for a refused open-files
        // limit, 126 for a lost parent, 127 for a failed exec.
        if (options.open_files_limit && ::setrlimit(RLIMIT_NOFILE, &*options.open_files_limit) != 0) ::_exit(125);
        ::execve(path.c_str(), arguments, environment.data());
        ::_exit(127);
    }
    ::close(to_host[0]);
    ::close(from_host[1]);
    // With the child's ends closed above, this process holds no writing end of the output pipe, so
    // a read can reach its end once the host is gone. Both kept ends become non-blocking because
    // send_line writes only what fits and read_some reads until nothing is left.
    input_ = to_host[1];
    output_ = from_host[0];
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
}

HostProcess::~HostProcess() {
    // A host that was not finished is killed and reaped here, with no check of how it ended.
    if (!exited_) kill_now();
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
}

// Answers without waiting, so many requests can be under way at once; the id is what wait later
// asks for. Invalid UTF-8 in a string is replaced rather than making dump throw, and line breaks
// inside strings are escaped, so a request stays on one line.
std::int64_t HostProcess::send(std::string_view command, const ordered_json& args) {
    const std::int64_t id = next_id_++;
    ordered_json request = {{"id", id}, {"cmd", command}, {"args", args}};
    send_line(request.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    return id;
}

void HostProcess::send_line(std::string_view request) {
    const std::string_view end = "\n";
    std::size_t written = 0;
    const std::size_t length = request.size() + end.size();
    // Treats the request and its newline as one run of bytes without copying the request. For
    // "abc" the length is 4: positions 0 to 2 come from the request, position 3 from `end`.
    const auto write_from = [&](std::size_t at) {
        return at < request.size() ? ::write(input_, request.data() + at, request.size() - at)
                                   : ::write(input_, end.data() + (at - request.size()), length - at);
    };
    // A big burst can fill the host's input while it waits for us to read its answers, so both
    // directions are served until the request is out.
    while (written < length && input_ >= 0) {
        // poll skips a negative descriptor, so an output that has already ended does no harm here.
        // The 20 s start anew with each poll: they bound a standstill, not the whole request.
        pollfd fds[2] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}};
        if (::poll(fds, 2, 20000) <= 0) {
            ADD_FAILURE() << "the host took no input for 20 s";
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) read_some(0ms);
        if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the host is gone; its answers will say so
        if (fds[0].revents & POLLOUT) {
            const ssize_t count = write_from(written);
            // A pipe may take just part of the bytes; the next round goes on from there. A full
            // pipe or an interrupted call is tried again, while other errors end the sending and
            // leave the request to go unanswered.
            if (count > 0) written += static_cast<std::size_t>(count);
            else if (count < 0 && errno != EAGAIN && errno != EINTR) break;
        }
    }
}

// Sets the limit `room` bytes above what the host maps now. With 100000 KiB mapped and 2 MiB of
// room it is 102400000 + 2097152 = 104497152 bytes. Only the soft limit is lowered; the hard one
// stays unlimited, so that lift_address_space_limit can raise it again.
void HostProcess::limit_address_space(std::size_t room) {
    const rlim_t mapped = static_cast<rlim_t>(status_kib("VmSize:")) * 1024;
    const rlimit limit{mapped + room, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

void HostProcess::lift_address_space_limit() {
    const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

// Waits up to `timeout` for the first bytes, then takes whatever is there without waiting further.
// It may return early with no whole line, so callers loop against a deadline of their own.
void HostProcess::read_some(std::chrono::milliseconds timeout) {
    if (output_ < 0) return;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return;  // nothing yet
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // End of output: the host has exited or died.
        take_lines();
        ::close(output_);
        // Marks the end for every waiting loop. Whole lines were taken just before; a last line
        // cut off by the host's death stays in buffer_ and is never parsed.
        output_ = -1;
        return;
    }
    take_lines();
}

// Handles each whole line in buffer_ and keeps an unfinished rest for the next read. If one read
// ends in the middle of the second answer, the first is filed now and the second once its newline
// arrives.
void HostProcess::take_lines() {
    std::size_t start = 0;
    for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(buffer_.data() + start, end - start);
        auto parsed = parse_json(line);
        // A refused line has no id to answer to, so it comes back with a null id and an error
        // text. Unless the test expects such lines, it falls through to the next check and fails
        // the test.
        if (refused_lines_expected_ && parsed && parsed->value.is_object() && parsed->value.contains("id") &&
            parsed->value.at("id").is_null() && parsed->value.contains("err") && parsed->value.at("err").is_string()) {
            refused_lines_.push_back(parsed->value.at("err").get<std::string>());
            continue;
        }
        if (!parsed || !parsed->value.is_object() || !parsed->value.contains("id") ||
            !parsed->value.at("id").is_number_integer()) {
            ADD_FAILURE() << "the host wrote a line that is not an answer: " << line;
            continue;
        }
        auto& answer = parsed->value;
        HostAnswer kept;
        if (answer.contains("ok")) {
            kept.ok = true;
            kept.value = std::move(answer.at("ok"));
        } else {
            kept.error = answer.value("err", std::string("(no error text)"));
        }
        // Moving "ok" out above leaves the id in place, so it can still be read here. A second
        // answer with the same id would replace the first.
        answers_[answer.at("id").get<std::int64_t>()] = std::move(kept);
    }
    // Erased once, after the loop, because `line` and `start` refer to positions in the buffer.
    buffer_.erase(0, start);
}

HostAnswer HostProcess::wait(std::int64_t id, std::chrono::milliseconds timeout) {
    if (auto answer = answer_within(id, timeout)) return std::move(*answer);
    // The test is marked as failed but goes on, with an answer that is not ok. An answer that did
    // arrive is copied out and stays in answers_, so it can be waited for again.
    ADD_FAILURE() << "no answer to request " << id << (output_ < 0 ? ": the host has gone" : " in time");
    return {false, nullptr, "no answer"};
}

std::optional<HostAnswer> HostProcess::answer_within(std::int64_t id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looking in answers_ first finds an answer collected earlier, even when the time is up or the
    // host has gone. Having none is no failure here; that is left to the caller.
    while (!answers_.contains(id)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || output_ < 0) return std::nullopt;
        read_some(left);
    }
    return answers_.at(id);
}

std::optional<HostAnswer> HostProcess::answer_within_memory(std::int64_t id, std::chrono::milliseconds timeout,
                                                           std::size_t limit_kib) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && output_ >= 0) {
        // Short waits of 20 ms let the memory be checked between them. The value checked is the
        // peak, so a spike that came and went between two checks still counts.
        if (auto answer = answer_within(id, 20ms)) return answer;
        if (const std::size_t peak = peak_memory_kib(); peak > limit_kib) {
            ADD_FAILURE() << "the host grew past " << limit_kib << " KiB (" << peak << " KiB) before answering";
            kill_now();
            return HostAnswer{false, nullptr, "killed"};
        }
    }
    return std::nullopt;
}

HostAnswer HostProcess::call(std::string_view command, const ordered_json& args) { return wait(send(command, args)); }

void HostProcess::wait_for_answers(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Counts every answer since the host was started, not since this call, and may end with more
    // than `count`, as one read can bring several. A host that has gone ends the wait without a
    // failure.
    while (answers_.size() < count && output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            ADD_FAILURE() << "only " << answers_.size() << " of " << count << " answers in time";
            return;
        }
        read_some(left);
    }
}

void HostProcess::kill_now() {
    if (exited_) return;
    ::kill(pid_, SIGKILL);
    // Reaping the child before reading means that it can write nothing more, and it leaves no
    // zombie behind.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on the system may give the process id to another process, so it must not be
    // signalled again.
    exited_ = true;
    // What the host wrote before it died is still in the pipe, followed by its end.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (output_ >= 0 && std::chrono::steady_clock::now() < deadline) read_some(100ms);
}

int HostProcess::finish(std::chrono::milliseconds timeout) {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    // Output is read before the exit is awaited: a host blocked on a full pipe would never get to
    // exit. One deadline covers both waits.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_ >= 0 && std::chrono::steady_clock::now() < deadline) read_some(100ms);
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the host did not exit in time";
            kill_now();
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host ended with " << describe_status(status);
    // This is the raw wait status, not the exit code: 0 for an orderly exit, while -1 above stands
    // for a host that had to be killed.
    return status;
}

std::size_t HostProcess::peak_memory_kib() const { return status_kib("VmHWM:"); }

std::size_t HostProcess::resident_memory_kib() const { return status_kib("VmRSS:"); }

std::size_t HostProcess::status_kib(std::string_view field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    return 0;
}

std::string HostProcess::limit_line(std::string_view name) const {
    std::ifstream limits("/proc/" + std::to_string(pid_) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.starts_with(name)) return line;
    return "";
}

// --- Files and documents -------------------------------------------------------------------------

std::string chapter_document(std::string_view marker, std::size_t bytes) {
    static constexpr std::string_view words[] = {"lantern ", "harbour ", "Größe ", "señora ", "東京 ", "river ", "smoke "};
    std::string filler;
    filler.reserve(bytes);
    // Whole words are added until `bytes` is reached, so no multi-byte character is cut and the
    // filler may run a little over: 10 bytes asked for give "lantern harbour ", which is 16. The
    // marker and the JSON around it come on top.
    for (std::size_t i = 0; filler.size() < bytes; ++i) filler += words[i % std::size(words)];
    ordered_json text = {{"detail", 0}, {"format", 0}, {"mode", "normal"}, {"style", ""},
                         {"text", std::string(marker) + " " + filler}, {"type", "text"}, {"version", 1}};
    ordered_json paragraph = {{"children", {text}}, {"direction", "ltr"}, {"format", ""}, {"indent", 0},
                              {"type", "paragraph"}, {"version", 1}, {"textFormat", 0}, {"textStyle", ""}};
    ordered_json root = {{"children", {paragraph}}, {"direction", "ltr"}, {"format", ""}, {"indent", 0},
                         {"type", "root"}, {"version", 1}};
    // Keys keep the order written above, so the same marker and size give the same bytes, and a
    // test can compare a saved file with what it sent.
    return ordered_json{{"root", root}}.dump();
}

std::optional<std::string> file_bytes(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        // The failure is recorded here, so a caller that gets nothing only has to skip its own
        // checks.
        ADD_FAILURE() << path << ": " << bytes.error().text;
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool is_temporary_file(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Both marks are needed: ".meta.tmp" counts, "meta.tmp" does not. Only the name is looked at,
    // not the disk.
    return name.starts_with(".") && name.ends_with(".tmp");
}

}  // namespace penmar::testing
