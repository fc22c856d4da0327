// Stands in for penmar-studio in the facility tests, without a window: it takes part in the
// single-instance hand-off with the real code and reports on standard output, one JSON line each,
// what the running instance receives and does; it also runs the URL opener's calls.
//
//   facility_probe first <identifier>      claim the instance on the identifier's data folder (below
//                                          $XDG_DATA_HOME); when first, serve hand-offs until SIGTERM
//   facility_probe failed-restart <identifier>
//                                          as "first", but when first remove this probe's own file and
//                                          restart through the process facility, print its answer,
//                                          then serve hand-offs until SIGTERM
//   facility_probe restart <identifier> [unmarked]
//                                          raise the open-file limit and open a descriptor without
//                                          close-on-exec, claim the instance, then restart as the
//                                          program does; with "unmarked", on a system that cannot mark
//                                          every descriptor close-on-exec at once (close_range's flag,
//                                          which Linux has since 5.11, refused as before it)
//   facility_probe                          (after a restart) claim PENMAR_PROBE_IDENTIFIER and report,
//                                          with what it was started with (as report-start) and the
//                                          descriptors it kept once it let go of the image before
//   facility_probe open-url <url> [with]   run "plugin:opener|open_url" and print its answer
//   facility_probe reveal <path>...        run "plugin:opener|reveal_item_in_dir" and print its answer
//   facility_probe file-manager            serve org.freedesktop.FileManager1 on the session bus,
//                                          printing each ShowItems call, until SIGTERM
//   facility_probe open-during-transfers <times> <url>...
//                                          raise the open-file limit as the program does, then open
//                                          <times> addresses in the default application while another
//                                          thread runs transfers to the <url>s, one after another
//   facility_probe report-start <file> ... (as an application started by the opener) append to <file>
//                                          one JSON line: the descriptors above standard error it
//                                          was started with, and its soft limit on open files
#include "lib/curl_descriptors.hpp"
#include "lib/curl_setup.hpp"
#include "lib/known_folders.hpp"
#include "lib/open_file_limit.hpp"
#include "platform/facility.hpp"
#include "platform/opener.hpp"
#include "platform/opener_facility.hpp"
#include "platform/process_arguments.hpp"
#include "platform/process_facility.hpp"
#include "platform/process_restart.hpp"
#include "platform/second_instance.hpp"
#include "platform/single_instance.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace penmar;
using namespace penmar::platform;

namespace {

void print(const ordered_json& line) { std::cout << line.dump() << std::endl; }

ordered_json started_with();

// Reports what on_second_instance asks of the shell.
class PrintingShell final : public Shell {
public:
    explicit PrintingShell(AppContext context) : context_(std::move(context)) {}
    const AppContext& context() const override { return context_; }
    void emit_event(std::string_view event, const ordered_json& payload) override {
        print({{"emit", event}, {"payload", payload}});
    }
    void focus_main_window() override { print({{"focus", true}}); }
    void prepare_restart(std::function<void()> then) override { then(); }

private:
    AppContext context_;
};

std::string describe(const InstanceClaim& claim) {
    if (std::holds_alternative<FirstInstance>(claim)) return "first";
    if (std::holds_alternative<HandedOff>(claim)) return "handed-off";
    if (const auto* independent = std::get_if<Independent>(&claim)) return "independent: " + independent->reason;
    return "unanswered: " + std::get<HandOffUnanswered>(claim).reason;
}

// The data folder the program of that identifier keeps its data in.
std::filesystem::path data_folder(const std::string& identifier) {
    const auto folder = app_data_folder(identifier);
    if (!folder) {
        std::cerr << "no data folder: " << folder.error() << '\n';
        std::exit(2);
    }
    return *folder;
}

// Restarts through the process facility after the probe's own file is gone, as after an update that
// failed half-way, and prints the restart's answer: the exec fails.
void restart_without_program_file(Shell& shell) {
    ProcessFacility process;
    const auto program = executable_path();
    if (!program || !process.setup(shell) || !std::filesystem::remove(*program)) {
        print({{"restart", "could not prepare the restart"}});
        return;
    }
    FacilityCall call;
    call.name = "plugin:process|restart";
    call.command = "restart";
    call.answer = [](CommandResult result) { print({{"restart", result ? "answered ok" : result.error()}}); };
    process.call(call);
}

int serve(const std::string& identifier, bool failed_restart = false) {
    AppContext context = build_app_context();
    context.config.identifier = identifier;
    PrintingShell shell(context);
    auto claim = claim_single_instance(data_folder(identifier), HandOff{current_working_folder(), process_arguments()},
                                       [&](HandOff hand_off) {
                                           print({{"working_folder", hand_off.working_folder},
                                                  {"arguments", hand_off.arguments}});
                                           on_second_instance(shell, hand_off.arguments, hand_off.working_folder);
                                           print({{"handled", true}});
                                       });
    print({{"claim", describe(claim)}});
    if (!std::holds_alternative<FirstInstance>(claim)) return 0;
    if (failed_restart) restart_without_program_file(shell);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The test ends a first instance with SIGTERM, which lets it end as the program ends.
    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}

// Makes close_range fail with EINVAL when asked to mark descriptors close-on-exec, as Linux did
// before 5.11, for this process and the images it becomes; closing them still works. (The filter
// reads the flags' low 32 bits, which lie first on the little-endian machines the tests run on.)
bool refuse_marking_all_at_once() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLOSE_RANGE_CLOEXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int restart(const std::string& identifier, bool unmarked) {
    raise_open_file_limit();
    // A descriptor without close-on-exec, as libraries open them (WebKit's and GLib's files,
    // libcurl's wake-up sockets).
    if (::open("/dev/null", O_RDONLY) < 0) return 1;
    if (unmarked && !refuse_marking_all_at_once()) {
        print({{"claim", "no seccomp filter: " + std::string(std::strerror(errno))}});
        return 1;
    }
    auto claim = claim_single_instance(data_folder(identifier), HandOff{}, nullptr);
    print({{"claim", describe(claim)}});
    if (!std::holds_alternative<FirstInstance>(claim)) return 1;
    const auto program = executable_path();
    if (!program) return 1;
    setenv("PENMAR_PROBE_IDENTIFIER", identifier.c_str(), 1);
    // The instance is kept, as the program keeps it: the exec gives it up.
    std::cerr << restart_program(*program) << '\n';
    return 1;
}

ordered_json descriptors_above_standard_error();

int after_restart(const ordered_json& inherited) {
    const char* identifier = std::getenv("PENMAR_PROBE_IDENTIFIER");
    if (!identifier) return 2;
    const ordered_json kept = descriptors_above_standard_error();
    auto claim = claim_single_instance(data_folder(identifier), HandOff{}, nullptr);
    print({{"restarted", describe(claim)},
           {"arguments", process_arguments()},
           {"started_with", inherited},
           {"kept", kept}});
    return 0;
}

int opener_call(const std::string& command, ordered_json args) {
    OpenerFacility opener;
    std::promise<CommandResult> answered;
    FacilityCall call;
    call.name = "plugin:opener|" + command;
    call.command = command;
    call.args = ArgumentRecord::from_value(std::move(args));
    call.answer = [&](CommandResult result) { answered.set_value(std::move(result)); };
    if (!opener.call(call)) return 2;
    const auto result = answered.get_future().get();
    print(result ? ordered_json{{"ok", *result}} : ordered_json{{"err", result.error()}});
    return 0;
}

// A file manager of the desktop's D-Bus interface that only reports what it is asked to show.
int file_manager() {
    static const char* introspection =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
        "<arg type='s' name='startup_id' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer) {
            std::vector<std::string> uris;
            GVariantIter* items = nullptr;
            const gchar* startup_id = nullptr;
            g_variant_get(parameters, "(as&s)", &items, &startup_id);
            for (const gchar* uri = nullptr; g_variant_iter_next(items, "&s", &uri);) uris.emplace_back(uri);
            g_variant_iter_free(items);
            print({{"method", method}, {"uris", uris}, {"startup_id", startup_id}});
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) { print({{"ready", true}}); }, nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    return 0;
}

// Transfers as the program makes them, to each of `urls` in turn until `stop`: every one makes a
// multi handle with its wake-up sockets, a connection, and for a host name the threaded resolver's
// sockets. What they answer does not matter.
void run_transfers(const std::vector<std::string>& urls, const std::atomic<bool>& stop) {
    for (std::size_t i = 0; !stop; ++i) {
        CURL* easy = curl_easy_init();
        if (!easy) return;
        curl_easy_setopt(easy, CURLOPT_URL, urls[i % urls.size()].c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2000L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        (void)perform_transfer(easy);
        curl_easy_cleanup(easy);
    }
}

int open_during_transfers(int times, const std::vector<std::string>& urls) {
    raise_open_file_limit();
    penmar::set_up_curl();
    std::atomic<bool> stop = false;
    std::vector<std::thread> transfers;
    for (int i = 0; i < 4; ++i) transfers.emplace_back(run_transfers, std::cref(urls), std::cref(stop));
    int failed = 0;
    for (int i = 0; i < times; ++i)
        if (!open_with_default_application("https://example.com/" + std::to_string(i))) ++failed;
    stop = true;
    for (auto& thread : transfers) thread.join();
    print({{"opened", times - failed}});
    return 0;
}

// The descriptors above standard error this process holds ("<number> <what it names>").
ordered_json descriptors_above_standard_error() {
    std::vector<std::string> descriptors;
    const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(listing, error), end; !error && entry != end; entry.increment(error)) {
        if (std::stoi(entry->path().filename().string()) <= 2) continue;
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(entry->path(), gone).string();
        if (!gone && target != listing) descriptors.push_back(entry->path().filename().string() + " " + target);
    }
    return descriptors;
}

// What this process was started with, read before it opens anything itself: the descriptors above
// standard error and the soft limit on open files.
ordered_json started_with() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return {{"descriptors", descriptors_above_standard_error()}, {"limit", static_cast<std::uint64_t>(limit.rlim_cur)}};
}

int report_start(const std::string& file) {
    const std::string line = started_with().dump() + "\n";
    // One write in append mode, so the lines of reporters that run at once do not mix.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "report-start") return report_start(argv[2]);
    // What the image before passed across the exec, read before this image lets go of it.
    const ordered_json inherited = started_with();
    let_go_of_earlier_image(argc, argv);
    take_process_arguments(argc, argv);
    const std::vector<std::string> arguments(process_arguments().begin() + 1, process_arguments().end());
    if (arguments.empty()) return after_restart(inherited);
    const std::string& mode = arguments[0];
    if (mode == "first" && arguments.size() == 2) return serve(arguments[1]);
    if (mode == "failed-restart" && arguments.size() == 2) return serve(arguments[1], true);
    if (mode == "restart" && (arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "unmarked")))
        return restart(arguments[1], arguments.size() == 3);
    if (mode == "open-url" && arguments.size() >= 2) {
        ordered_json args{{"url", arguments[1]}};
        if (arguments.size() == 3) args["with"] = arguments[2];
        return opener_call("open_url", std::move(args));
    }
    if (mode == "file-manager") return file_manager();
    if (mode == "open-during-transfers" && arguments.size() >= 3)
        return open_during_transfers(std::stoi(arguments[1]), std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    if (mode == "reveal") return opener_call("reveal_item_in_dir", {{"paths", std::vector<std::string>(arguments.begin() + 1, arguments.end())}});
    std::cerr << "usage: see the comment at the top of facility_probe.cpp\n";
    return 2;
}
