// Loaded into penmar-host with LD_PRELOAD: every flock fails with ENOLCK, as on a file system that
// keeps no locks (a network mount without its lock service). Nothing else changes.
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
