// Loaded into penmar-host with LD_PRELOAD: a limit on the threads the process has at once, the main
// thread counted, as `prlimit --nproc` sets one for a user with nothing else running (which root
// ignores). A thread past the limit is not made: pthread_create fails with EAGAIN. The limit is read
// at each pthread_create from the file named by PENMAR_THREAD_LIMIT_FILE (a number; none or 0 for no
// limit), so a test can raise it while the host runs.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> alive{1};

long thread_limit() {
    const char* path = std::getenv("PENMAR_THREAD_LIMIT_FILE");
    if (!path) return 0;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    char text[32] = {};
    const ssize_t read = ::read(file, text, sizeof text - 1);
    ::close(file);
    return read > 0 ? std::strtol(text, nullptr, 10) : 0;
}

struct Start {
    void* (*routine)(void*);
    void* argument;
};

// Counts the thread as gone however it ends (returning, pthread_exit or cancellation unwind it).
struct Leaving {
    ~Leaving() { --alive; }
};

void* run(void* raw) {
    const Start start = *static_cast<Start*>(raw);
    std::free(raw);
    const Leaving leaving;
    return start.routine(start.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
    static const auto real = reinterpret_cast<CreateThread>(::dlsym(RTLD_NEXT, "pthread_create"));
    const long limit = thread_limit();
    if (++alive > limit && limit > 0) {
        --alive;
        return EAGAIN;
    }
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (!start) {
        --alive;
        return EAGAIN;
    }
    *start = {routine, argument};
    const int error = real(thread, attributes, run, start);
    if (error != 0) {
        --alive;
        std::free(start);
    }
    return error;
}
