/*
 * Finds the Chroma server a test run should use, and makes addresses and names that keep tests
 * apart. The server's address comes from the environment at each call, and use_test_chroma_server
 * passes it on to the commands before a test runs them.
 */
#include "support/chroma_server.hpp"

#include "chroma/chroma_client.hpp"
#include "commands/projects/project_folder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace penmar::testing {

std::optional<std::string> chroma_server_url() {
    const char* url = std::getenv("PENMAR_CHROMA_URL");
    // A variable set to an empty string counts as unset, so the test skips instead of calling an
    // empty address.
    if (!url || !*url) return std::nullopt;
    return std::string(url);
}

bool use_test_chroma_server() {
    const auto url = chroma_server_url();
    if (!url) return false;
    chroma::set_command_server_url(*url);
    return true;
}

std::string closed_port_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0, left by the zeroed address, lets the system pick a free port; getsockname then reads
    // back which one.
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not find a free loopback port");
    ::close(fd);  // bound but never listening: nothing answers there
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::string unique_name(const std::string& prefix) { return prefix + "-" + new_id(); }

}  // namespace penmar::testing
