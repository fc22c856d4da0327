/*
 * Runs an outside program to its end and hands back its exit status with everything it printed.
 * The child writes into a pipe that the parent drains before waiting for it, and text_of builds a
 * pdftotext command line on top of that same runner. A separate helper reads a file back as raw
 * bytes.
 */
#include "commands/export/programs.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace penmar::testing {

ProgramResult run_program(const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char*> argv;
    // These pointers borrow the characters of `arguments`, which must hold at least the program
    // name.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    ProgramResult result;
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        result.output = "cannot start " + arguments[0];
        return result;
    }
    char buffer[4096];
    // Reading stops at end of file, which comes only after the write ends are closed, so the
    // parent closes its own copy first. Draining before waitpid keeps a child that fills the pipe
    // from blocking forever.
    ssize_t count;
    while ((count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and is reported as -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string text_of(const std::filesystem::path& pdf, PdfReading reading) {
    std::vector<std::string> arguments{"pdftotext", "-enc", "UTF-8"};
    if (reading == PdfReading::whole_lines) arguments.insert(arguments.end(), {"-x", "0", "-y", "0", "-W", "4000000", "-H", "842"});
    if (reading == PdfReading::drawn_order) arguments.push_back("-raw");
    if (reading == PdfReading::layout) arguments.push_back("-layout");
    // The final "-" makes pdftotext write to standard output, where the pipe collects it.
    arguments.insert(arguments.end(), {pdf.string(), "-"});
    const auto text = run_program(arguments);
    EXPECT_EQ(text.exit_status, 0) << text.output;
    return text.output;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace penmar::testing
