#include "platform/opener.hpp"

#include "lib/open_file_limit.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace penmar::platform {
namespace {

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, GErrorDeleter>;

std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

bool show_items_over_dbus(const std::vector<std::string>& uris) {
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
    ErrorHolder error(raw_error);
    if (!bus) return false;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, file_manager_call_timeout_ms,
        nullptr, &raw_error);
    error.reset(raw_error);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// The application the desktop chose for `uri`: the one for its scheme, or else the one for what the
// local file or folder it names holds. Null, with `error` set, when there is none.
GAppInfo* default_application_for(const std::string& uri, GError** error) {
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    GAppInfo* application = scheme && *scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    if (application) return application;
    GFile* file = g_file_new_for_uri(uri.c_str());
    application = g_file_query_default_handler(file, nullptr, error);
    g_object_unref(file);
    return application;
}

// Runs in the application's process before it starts. GLib's spawn has closed every descriptor
// above standard error there already, whatever this process holds without close-on-exec.
void prepare_started_program(gpointer) { restore_given_open_file_limit(); }

}  // namespace

std::expected<void, std::string> open_with_default_application(const std::string& uri) {
    GError* raw_error = nullptr;
    GAppInfo* application = default_application_for(uri, &raw_error);
    ErrorHolder error(raw_error);
    if (!application) return std::unexpected(error ? std::string(error->message) : std::string("no application could open it"));
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    raw_error = nullptr;
    // An application the session bus starts (a D-Bus activatable one) is no child of this process;
    // any other is started here, through the step that gives it the limits it should have.
    const bool launched =
        G_IS_DESKTOP_APP_INFO(application)
            ? g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(application), &uris, nullptr,
                                                        G_SPAWN_SEARCH_PATH, prepare_started_program, nullptr,
                                                        nullptr, nullptr, &raw_error)
            : g_app_info_launch_uris(application, &uris, nullptr, &raw_error);
    g_object_unref(application);
    error.reset(raw_error);
    if (launched) return {};
    return std::unexpected(error ? std::string(error->message) : std::string("no application could open it"));
}

std::expected<void, std::string> reveal_in_file_manager(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return std::unexpected("no file to show");
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        std::error_code error;
        if (!path.is_absolute() || !std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            return std::unexpected("no such file: " + path.string());
        uris.push_back(file_uri(path));
    }
    if (show_items_over_dbus(uris)) return {};
    const auto folder = file_uri(paths.front().parent_path());
    if (auto opened = open_with_default_application(folder); !opened)
        return std::unexpected("the file's folder could not be opened: " + opened.error());
    return {};
}

}  // namespace penmar::platform
