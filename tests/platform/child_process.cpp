/*
 * Starts a program with its output and errors on two pipes and follows it until it ends. The
 * constructor spawns the child, read_line gathers output in pending_ and hands it out by line, and
 * wait collects the exit status. Once status_ is set the process id is no longer used, and wait,
 * kill and the destructor all check this first.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace penmar::testing {
namespace {

// Names in `changes` are left out of the copy and then added with their new value, so no name
// appears twice. A name with nullopt is left out and not added, which removes it.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.contains(name)) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) result.push_back(name + "=" + *value);
    return result;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment = environment_with(options.environment);
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment);
    // The error number is returned, not left in errno. `arguments` must hold at least the program.
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (failed != 0) throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(failed));
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        kill(SIGKILL);
        wait(std::chrono::seconds(10));
    }
    ::close(out_);
    ::close(err_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{out_, POLLIN, 0};
        // A timeout or an interrupted call goes back to the top, where the deadline decides.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // Reading must not block here: a process started by the child may still hold the pipe
            // open, and the end would then not come.
            char buffer[4096];
            ::fcntl(err_, F_SETFL, O_NONBLOCK);
            for (ssize_t got; (got = ::read(err_, buffer, sizeof buffer)) > 0;)
                errors_.append(buffer, static_cast<std::size_t>(got));
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::kill(int signal) {
    // After the child is collected its id may belong to another process, so no signal is sent.
    if (!status_) ::kill(pid_, signal);
}

}  // namespace penmar::testing
