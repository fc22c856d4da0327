/*
 * Asks the update service for a newer version, and replaces the program's file with the signed
 * package it offers. A check turns the answer into a manifest; an install takes that manifest,
 * checks its signature data, downloads to a temporary file beside the program, verifies that file
 * and renames it over the program. The rename comes after the verification, so a failed download
 * leaves the installed program as it was. Both transfers share one curl configuration and collect
 * their data in a sink, whose own complaint is reported ahead of curl's result code.
 */
#include "platform/updater.hpp"

#include "lib/curl_descriptors.hpp"
#include "lib/curl_setup.hpp"
#include "lib/files.hpp"
#include "platform/asset_lookup.hpp"
#include "platform/minisign.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace penmar::platform {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The handle is null when curl cannot make one, which both callers test before they configure it.
CurlHandle new_handle() {
    set_up_curl();
    return CurlHandle(curl_easy_init());
}

std::string user_agent(const UpdaterSettings& settings) { return "penmar-studio/" + settings.current_version; }

// What every request of the updater shares: protocols, time-outs, certificate checks, headers.
HeaderList configure(CURL* handle, const UpdaterSettings& settings, const std::string& url, const char* accept) {
    // The same list binds redirects, so with `https_only` an https address cannot lead on to an
    // http one.
    const char* protocols = settings.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, update_connect_timeout_seconds);
    // Keeps curl from using signals for its time-outs, which do not go together with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty `ca_file` leaves curl's own choice of certificates in place.
    if (!settings.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str());
    const std::string agent = user_agent(settings);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    // curl copies the strings it is given, so `agent` may end with this function, but it keeps
    // just the pointer to a header list. The list is therefore returned, and the caller must hold
    // it until the transfer is over.
    HeaderList headers(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    return headers;
}

// `detail` is curl's error buffer, which can stay empty after a failure; the general text for the
// code then takes its place.
std::string transfer_error(CURLcode code, const char* detail) {
    return std::string("the update service could not be reached: ") + (*detail ? detail : curl_easy_strerror(code));
}

struct TextSink {
    std::string body;
    bool too_long = false;
};

// Returning fewer bytes than were delivered makes curl abort the transfer. The test comes before
// the append, so the body stays within the limit: were it 100 with 90 held, a chunk of 10 would be
// taken and one of 11 refused.
size_t append_text(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    const size_t length = size * count;
    if (sink->body.size() + length > update_manifest_limit_bytes) {
        sink->too_long = true;
        return 0;
    }
    sink->body.append(data, length);
    return length;
}

bool allowed_package_url(const UpdaterSettings& settings, std::string_view url) {
    return url.starts_with("https://") || (!settings.https_only && url.starts_with("http://"));
}

// Removes the partial download unless it was handed over.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
    // A descriptor of -1 and an empty path each mean there is nothing to do. The installer sets
    // them once it has closed and renamed the file, so a number reused by another file is not
    // closed here.
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

constexpr const char* package_too_large_text = "the package is larger than an update can be";

// Shared by the write callback and download(). `failure` stays empty until the callback refuses
// data, and `started` lets the listener hear of the start once, however many chunks arrive. The
// handle, descriptor and listener are borrowed and must outlast the transfer.
struct PackageSink {
    CURL* handle = nullptr;
    int fd = -1;
    const DownloadListener* listener = nullptr;
    bool started = false;
    std::uint64_t received = 0;
    std::string failure;

    void start() {
        if (started) return;
        started = true;
        // curl knows the length only once the headers are in, so this waits for the first data or
        // the end of the transfer. An unknown length is -1 and reaches the listener as an empty
        // optional; 0 is a known length and is passed on.
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (listener->started)
            listener->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                          : std::nullopt);
    }
};

// The status is tested before the first write, so the body of an error answer is not stored as a
// package. Each refusal sets `failure` and returns 0, which makes curl stop.
size_t write_package(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<PackageSink*>(user);
    const size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        sink->failure = "the package download answered with status " + std::to_string(status);
        return 0;
    }
    sink->start();
    // A package whose length was announced is refused from its headers (below); this catches one
    // sent without a length that grows past the limit.
    if (sink->received + length > update_package_limit_bytes) {
        sink->failure = package_too_large_text;
        return 0;
    }
    // One write may take less than it is given, so the loop goes on where it ended: if 10000 of
    // 16384 bytes were taken, the next call offers 6384. A call interrupted by a signal is
    // repeated.
    for (size_t written = 0; written < length;) {
        const ssize_t done = ::write(sink->fd, data + written, length - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            sink->failure = "the package could not be written: " + os_error_text(errno);
            return 0;
        }
        written += static_cast<size_t>(done);
    }
    sink->received += length;
    // Reports the size of this chunk, not the sum so far; a listener that shows a total adds the
    // chunks up.
    if (sink->listener->progress) sink->listener->progress(length);
    return length;
}

std::expected<void, std::string> download(const UpdaterSettings& settings, const UpdateManifest& update, int fd,
                                          const DownloadListener& listener) {
    CurlHandle handle = new_handle();
    if (!handle) return std::unexpected("the download could not be started");
    const HeaderList headers = configure(handle.get(), settings, update.url, "application/octet-stream");
    // A stalled download ends after a minute; one that trickles along ends at the limit of the whole.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, update_stall_seconds);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(settings.download_limit).count()));
    // A package announced as larger than the limit is refused once its headers arrive, before a
    // byte of it is written.
    curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(update_package_limit_bytes));
    PackageSink sink;
    sink.handle = handle.get();
    sink.fd = fd;
    sink.listener = &listener;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_package);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = perform_transfer(handle.get());
    // The sink's reason comes first, because after a refusal curl's code says only that writing
    // failed. A stall, the limit of the whole and a connection that takes too long all arrive as
    // CURLE_OPERATION_TIMEDOUT and share one text.
    if (!sink.failure.empty()) return std::unexpected(sink.failure);
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected("the package download took too long and was stopped");
    if (code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(package_too_large_text);
    if (code != CURLE_OK) return std::unexpected(transfer_error(code, detail));
    // An answer without a body does not reach write_package, so an empty 404 is caught here.
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::unexpected("the package download answered with status " + std::to_string(status));
    sink.start();  // an empty package still starts and finishes
    // Tells that the bytes have arrived; flushing, verification and the rename still follow and
    // may fail.
    if (listener.finished) listener.finished();
    return {};
}

// The name of a partial download beside `program`: ".<program>.update-" and the six letters or
// digits that mkostemp puts in place of "XXXXXX".
std::string download_prefix(const std::filesystem::path& program) { return "." + program.filename().string() + ".update-"; }

// For a program "app", ".app.update-a1B2c3" matches, while ".app.update-a1B2c" is one character
// short and ".app.update-a1B2c-" ends in a dash. The exact form keeps the clean-up away from files
// that merely share the prefix.
bool is_download_name(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Brings a renamed entry to disk: syncing a file covers its contents, not its name in the folder.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    const int result = ::fsync(fd);
    // Saved before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) return std::unexpected(os_error_text(error));
    return {};
}

}  // namespace

// An empty optional means that nothing newer is offered, an error that the check itself failed.
// The running version is parsed first, so a malformed one costs no request.
std::expected<std::optional<UpdateManifest>, std::string> check_for_update(const UpdaterSettings& settings) {
    const auto current = parse_version(settings.current_version);
    if (!current) return std::unexpected("the running version is not a semantic version");
    const std::string url = update_endpoint_url(settings.endpoint, settings.target, settings.current_version);
    if (!allowed_package_url(settings, url)) return std::unexpected("the update endpoint is not an https address");

    CurlHandle handle = new_handle();
    if (!handle) return std::unexpected("the update check could not be started");
    const HeaderList headers = configure(handle.get(), settings, url, "application/json");
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, update_check_timeout_seconds);
    TextSink sink;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_text);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, detail);
    const CURLcode code = perform_transfer(handle.get());
    // Tested before the code, because the aborted transfer also fails in curl, whose text would
    // blame the connection.
    if (sink.too_long) return std::unexpected("the update service's answer is too long");
    if (code != CURLE_OK) return std::unexpected(transfer_error(code, detail));

    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 204) return std::optional<UpdateManifest>{};
    if (status != 200) return std::unexpected("the update service answered with status " + std::to_string(status));
    auto manifest = parse_update_manifest(sink.body);
    if (!manifest) return std::unexpected(manifest.error());
    if (!allowed_package_url(settings, manifest->url))
        return std::unexpected("the update manifest's url is not an https address");
    // An equal or older version counts as no update: a program at 0.2.0 that is offered 0.2.0 or
    // 0.1.9 stays as it is.
    if (manifest->parsed_version <= *current) return std::optional<UpdateManifest>{};
    return std::optional<UpdateManifest>(std::move(*manifest));
}

std::expected<void, std::string> download_and_install(const UpdaterSettings& settings, const UpdateManifest& update,
                                                      const DownloadListener& listener) {
    // Both are read before anything is downloaded, so a broken key or signature costs no transfer.
    const auto key = parse_minisign_public_key(settings.public_key);
    if (!key) return std::unexpected(key.error());
    const auto signature = parse_minisign_signature_base64(update.signature);
    if (!signature) return std::unexpected(signature.error());
    if (!allowed_package_url(settings, update.url)) return std::unexpected("the package url is not an https address");
    // The trusted comment is signed apart from the package, so it is checked before the download.
    if (auto comment = verify_minisign_trusted_comment(*key, *signature); !comment) return comment;
    // Ties the signature to this very offer. Version "0.2.0" with the file "penmar-studio-0.2.0"
    // needs exactly "version:0.2.0 file:penmar-studio-0.2.0", so an older package with a valid
    // signature cannot be offered under a newer number.
    if (signature->trusted_comment != update_trusted_comment(update.version, update_package_file_name(update.url)))
        return std::unexpected("the package's signature names another version or file than the update offers");

    const std::filesystem::path target = settings.install_path;
    const std::filesystem::path folder = target.parent_path();
    // Creating and renaming files needs write permission on the folder, not on the program's file,
    // so the folder is tested, before the transfer begins.
    if (::access(folder.c_str(), W_OK) != 0)
        return std::unexpected("the program's folder is not writable: " + os_error_text(errno));

    // The download goes beside the program, so the final rename stays inside one file system.
    std::string pattern = (folder / (download_prefix(target) + "XXXXXX")).string();
    TemporaryFile download_file;
    // mkostemp writes the chosen letters into `pattern` itself, so the path is taken from it
    // afterwards, and only on success: a failed call leaves no file to remove. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    download_file.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (download_file.fd < 0) return std::unexpected("the update could not be stored: " + os_error_text(errno));
    download_file.path = pattern;

    if (auto done = download(settings, update, download_file.fd, listener); !done) return done;
    // The contents reach the disk before the rename, so a power loss after it does not leave the
    // program's name on a partly written file.
    if (::fsync(download_file.fd) != 0) return std::unexpected("the update could not be stored: " + os_error_text(errno));

    // Works on the stored file while it still has its temporary name; on failure TemporaryFile
    // removes it.
    if (auto verified = verify_minisign_file(*key, *signature, download_file.path); !verified) return verified;

    struct stat installed {};
    // mkostemp creates the file with mode 0600, which could not be executed. The installed
    // program's permission bits are taken over, without the file type: 0100755 & 07777 is 0755.
    // When the program's status cannot be read, 0755 is used.
    const mode_t mode = ::stat(target.c_str(), &installed) == 0 ? (installed.st_mode & 07777) : 0755;
    if (::fchmod(download_file.fd, mode) != 0)
        return std::unexpected("the update could not be installed: " + os_error_text(errno));
    ::close(download_file.fd);
    download_file.fd = -1;
    // The descriptor is closed first because Linux refuses to execute a file that is open for
    // writing. The rename swaps the entry in one step, so the name leads to the old program or the
    // new one, and a running process keeps the old file.
    if (::rename(download_file.path.c_str(), target.c_str()) != 0)
        return std::unexpected("the update could not be installed: " + os_error_text(errno));
    download_file.path.clear();
    // Comes last, since it is the rename's new entry that has to reach the disk; an error from
    // here leaves the new program in place.
    if (auto synced = sync_folder(folder); !synced) return std::unexpected("the update could not be installed: " + synced.error());
    return {};
}

// Must equal the comment the package was signed with, byte for byte, as the installer compares the
// whole text.
std::string update_trusted_comment(std::string_view version, std::string_view file_name) {
    return "version:" + std::string(version) + " file:" + std::string(file_name);
}

// "/releases/app-0.2.0" gives "app-0.2.0", and a path that ends in a slash gives "". Without a
// slash, rfind returns npos, npos + 1 wraps to 0 and the whole path is taken.
std::string update_package_file_name(std::string_view url) {
    const std::string_view path = path_of_url(url);
    return std::string(path.substr(path.rfind('/') + 1));
}

// Clears partial downloads of a process that ended before TemporaryFile could remove them. A
// download in progress has a matching name too, so this must not run during an install. A file
// that cannot be removed is left without a report.
void remove_update_leftovers(const std::filesystem::path& program) {
    // Nothing can be removed from a folder that is not writable, and no download was stored there.
    const std::filesystem::path folder = program.parent_path();
    if (::access(folder.c_str(), W_OK) != 0) return;
    const std::string prefix = download_prefix(program);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        std::error_code ignored;
        // symlink_status: a link of that name is somebody else's, whatever it points to.
        if (is_download_name(entry.path().filename().string(), prefix) &&
            std::filesystem::is_regular_file(entry.symlink_status(ignored)))
            std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace penmar::platform
