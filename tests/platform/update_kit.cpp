/*
 * Gives the updater tests real inputs: files, minisign keys and signatures, and an HTTPS server
 * run as a child process. The server and the tests talk through files in one folder: the routes
 * file says what to answer, and the log file holds one JSON object per request. The constructor
 * writes the certificate and both files before it starts the server, then waits for a line that
 * names the port. Tools that fail surface as exceptions.
 */
#include "platform/update_kit.hpp"

#include <sodium.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace penmar::testing {

std::string run_program(const std::vector<std::string>& arguments) {
    ChildProcess child(arguments);
    std::string output;
    while (auto line = child.read_line()) output += *line + "\n";
    // Waits only after the output has been read to its end, since a child blocked on a full pipe
    // would not exit.
    const auto status = child.wait();
    if (status != 0) throw std::runtime_error(arguments[0] + " failed: " + child.errors());
    return output;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file when
    // the function returns. Earlier content is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating zero byte, which is dropped here: "hello" needs 9,
    // of which 8 are text.
    out.pop_back();
    return out;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "penmar-update-XXXXXX").string();
    // mkdtemp replaces the six X in the string itself, so the pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code does not throw for file system errors, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

MinisignKeys generate_minisign_keys(const std::filesystem::path& folder, const std::string& name) {
    MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key")};
    // -W makes a key without a password, so that neither this call nor a later signing stops at a
    // prompt; -f overwrites existing files.
    run_program({"minisign", "-G", "-f", "-W", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
    return keys;
}

std::string minisign_signature(const MinisignKeys& keys, const std::filesystem::path& file,
                               const std::string& trusted_comment, bool legacy) {
    // The two kinds get different names, so signing one file both ways keeps both signatures.
    const std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::vector<std::string> command{"minisign", "-S", "-s", keys.secret_file.string(), "-m", file.string(),
                                     "-x", signature.string(), "-t", trusted_comment};
    // Index 2 puts the flag right after "-S", before the options that take values.
    if (legacy) command.insert(command.begin() + 2, "-l");
    run_program(command);
    return read_whole_file(signature);
}

UpdateServer::UpdateServer(const std::filesystem::path& folder)
    : folder_(folder), certificate_(folder / "server.pem"), routes_(folder / "routes.json"), log_(folder / "requests.jsonl") {
    const auto key = folder / "server.key";
    // A certificate of this run only, for the loopback address; the updater under test is told to
    // trust it and nothing else.
    run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                 "/CN=penmar update test", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out",
                 certificate_.string()});
    set_routes(ordered_json::object());
    write_whole_file(log_, "");
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "node", std::string(PENMAR_SOURCE_DIR) + "/tests/doubles/update_server.mjs", "--cert",
        certificate_.string(), "--key", key.string(), "--routes", routes_.string(), "--log", log_.string()});
    // Blocks until the server reports its port, so base_url is usable once the constructor
    // returns. No line means the process ended its output early.
    const auto line = process_->read_line();
    if (!line) throw std::runtime_error("the update server double did not start");
    port_ = ordered_json::parse(*line).at("port").get<int>();
}

UpdateServer::~UpdateServer() {
    process_->kill(SIGTERM);
    // Reaps the process, so it is gone before the owner of the folder removes the files.
    process_->wait();
}

void UpdateServer::set_routes(const ordered_json& routes) { write_whole_file(routes_, routes.dump()); }

std::vector<ordered_json> UpdateServer::requests() const {
    std::vector<ordered_json> requests;
    std::istringstream lines(read_whole_file(log_));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) requests.push_back(ordered_json::parse(line));
    return requests;
}

void UpdateServer::clear_requests() { write_whole_file(log_, ""); }

}  // namespace penmar::testing
