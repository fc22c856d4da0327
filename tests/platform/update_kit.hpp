// What the updater tests make for each run: minisign key pairs and signatures (by Debian's
// minisign), a certificate for 127.0.0.1 (by openssl), and the update server double serving them.
#pragma once

#include "platform/child_process.hpp"

#include "lib/strict_json.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace penmar::testing {

// Runs a program to its end; its standard output, or an exception when it fails.
std::string run_program(const std::vector<std::string>& arguments);

std::string read_whole_file(const std::filesystem::path& path);
void write_whole_file(const std::filesystem::path& path, const std::string& bytes);
std::string base64(const std::string& bytes);

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The public key as the program is configured with it: the base64 text of the key file.
    std::string configured() const { return base64(read_whole_file(public_file)); }
};

MinisignKeys generate_minisign_keys(const std::filesystem::path& folder, const std::string& name);

// The text of the .minisig file of `file`, prehashed unless `legacy`.
std::string minisign_signature(const MinisignKeys& keys, const std::filesystem::path& file,
                               const std::string& trusted_comment, bool legacy = false);

class UpdateServer {
public:
    explicit UpdateServer(const std::filesystem::path& folder);
    ~UpdateServer();

    // Replaces what the server answers, by path.
    void set_routes(const ordered_json& routes);
    // Every request received so far, in order: {"method", "path", "headers"}.
    std::vector<ordered_json> requests() const;
    void clear_requests();

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& certificate() const { return certificate_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path certificate_;
    std::filesystem::path routes_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace penmar::testing
