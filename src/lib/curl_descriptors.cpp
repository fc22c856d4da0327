#include "lib/curl_descriptors.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace penmar {
namespace {

// The sockets open now: each descriptor with the socket's name ("socket:[inode]"), which no other
// socket has while this one is open, whatever number its descriptor gets.
std::vector<std::pair<int, std::string>> open_sockets() {
    std::vector<std::pair<int, std::string>> sockets;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unreadable;
        auto target = std::filesystem::read_symlink(entry->path(), unreadable).string();
        if (unreadable || !target.starts_with("socket:")) continue;
        sockets.emplace_back(std::stoi(entry->path().filename().string()), std::move(target));
    }
    return sockets;
}

void set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct MultiHandle {
    CURLM* multi;
    ~MultiHandle() {
        if (multi) curl_multi_cleanup(multi);
    }
};

}  // namespace

CURLM* make_multi_handle() {
    // libcurl offers no way to reach the wake-up pair, so the sockets that appear while the handle
    // is made are the pair (another thread's socket made meanwhile only gains the flag).
    const auto before = open_sockets();
    CURLM* multi = curl_multi_init();
    for (const auto& [fd, name] : open_sockets())
        if (std::ranges::none_of(before, [&](const auto& known) { return known.second == name; })) set_close_on_exec(fd);
    return multi;
}

void open_sockets_close_on_exec(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec_socket);
}

CURLcode perform_transfer(CURL* easy) {
    const MultiHandle handle{make_multi_handle()};
    if (!handle.multi) return CURLE_OUT_OF_MEMORY;
    open_sockets_close_on_exec(easy);
    if (curl_multi_add_handle(handle.multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (int running = 1; running;) {
        if (const CURLMcode failed = curl_multi_perform(handle.multi, &running); failed != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // Returns when a socket is ready or libcurl's next time-out is due.
        if (running) curl_multi_poll(handle.multi, nullptr, 0, 1000, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(handle.multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
    curl_multi_remove_handle(handle.multi, easy);
    return code;
}

}  // namespace penmar
