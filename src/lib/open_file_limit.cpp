#include "lib/open_file_limit.hpp"

#include <sys/resource.h>

namespace penmar {
namespace {

// Written once at start, before any thread runs; read by children between fork and exec.
rlimit given_limit{};
bool raised = false;

}  // namespace

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlimit given = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    given_limit = given;
    raised = true;
}

void restore_given_open_file_limit() {
    if (raised) ::setrlimit(RLIMIT_NOFILE, &given_limit);
}

}  // namespace penmar
