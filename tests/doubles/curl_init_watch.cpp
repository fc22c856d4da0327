// Loaded into penmar-host with LD_PRELOAD: each call of curl_global_init appends one line to the
// file PENMAR_CURL_INIT_REPORT names, "main <1 on the process's first thread, else 0> threads <how
// many threads the process has then>", and then goes on to libcurl's own.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long thread_count() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long threads = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Threads:", 8) == 0) threads = std::strtol(line + 8, nullptr, 10);
    std::fclose(status);
    return threads;
}

}  // namespace

// libcurl's CURLcode is an enum, passed as an int; its header is not needed for that.
extern "C" int curl_global_init(long flags) {
    if (const char* report = std::getenv("PENMAR_CURL_INIT_REPORT")) {
        if (std::FILE* out = std::fopen(report, "a")) {
            const bool main_thread = syscall(SYS_gettid) == getpid();
            std::fprintf(out, "main %d threads %ld\n", main_thread ? 1 : 0, thread_count());
            std::fclose(out);
        }
    }
    using Init = int (*)(long);
    const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "curl_global_init"));
    constexpr int failed_init = 2;  // CURLE_FAILED_INIT
    return real ? real(flags) : failed_init;
}
