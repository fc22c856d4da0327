#include "platform/bridge.hpp"

#include "platform/bridge_message.hpp"

#include <algorithm>
#include <iostream>
#include <new>
#include <string_view>

namespace penmar::platform {
namespace {

// Values reach these functions as arguments, never as script text, so nothing a command answers
// can change what runs in the page.
constexpr const char* resolve_body =
    "const resolve = window.__penmarResolve;"
    "if (typeof resolve === 'function') resolve(id, JSON.parse(answer));";
constexpr const char* event_body =
    "const deliver = window.__penmarEvent;"
    "if (typeof deliver === 'function') deliver(name, JSON.parse(payload));";
constexpr const char* channel_body =
    "const deliver = window.__penmarChannel;"
    "if (typeof deliver === 'function') deliver(channel, JSON.parse(message));";
constexpr const char* flush_body =
    "const flush = window.__penmarBeforeClose;"
    "if (typeof flush === 'function') await flush();";

std::string json_text(const std::string& text) {
    return ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The answer object the page expects, {"ok": value} or {"err": "text"}, as text GLib owns, made in
// one block that may be refused: GLib's own allocator ends the process when it has no memory, and
// an answer can be as long as a chapter. Nothing when there is no memory for it.
char* answer_json(const CommandAnswer& answer) noexcept {
    std::string quoted;
    if (!answer) {
        try {
            quoted = json_text(answer.error());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    const std::string_view head = answer ? R"({"ok":)" : R"({"err":)";
    const std::string_view value = answer ? std::string_view(*answer) : std::string_view(quoted);
    auto* text = static_cast<char*>(g_try_malloc(head.size() + value.size() + 2));
    if (!text) return nullptr;
    char* end = std::copy(head.begin(), head.end(), text);
    end = std::copy(value.begin(), value.end(), end);
    *end++ = '}';
    *end = '\0';
    return text;
}

// The answer of a call there was no memory to answer otherwise.
constexpr const char* out_of_memory_answer_json = R"({"err":"out of memory"})";

void finish_page_call(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) {
        std::cerr << "Penmar Studio: a call into the page failed: " << error->message << '\n';
        g_error_free(error);
    }
}

void call_page_function(WebKitWebView* view, const char* body, GVariant* arguments, GCancellable* cancellable,
                        GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, cancellable, done, data);
}

void refuse(std::string_view reason) { std::cerr << "Penmar Studio: refused a message to the bridge: " << reason << '\n'; }

}  // namespace

struct Bridge::State : std::enable_shared_from_this<Bridge::State> {
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    CommandHandler handler;
    FacilityHandler facility_handler;
    std::string token = new_bridge_token();
    // Counts the documents the view has shown, so an answer meant for a page that has since been
    // reloaded is not handed to the new one, whose call ids start again at 1.
    std::uint64_t generation = 0;
    gulong message_signal = 0;
    gulong load_signal = 0;

    // Runs on the main loop, under GLib's callbacks: nothing may be thrown from here.
    void answer(std::uint64_t id, const CommandAnswer& answer) noexcept {
        char* text = answer_json(answer);
        if (!text) text = g_strdup(out_of_memory_answer_json);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
        g_variant_builder_add(&arguments, "{sv}", "answer", g_variant_new_take_string(text));
        call_page_function(view, resolve_body, g_variant_builder_end(&arguments), nullptr, finish_page_call, nullptr);
    }

    void send_to_channel(std::uint64_t channel, const std::string& message) {
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "channel", g_variant_new_double(static_cast<double>(channel)));
        g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
        call_page_function(view, channel_body, g_variant_builder_end(&arguments), nullptr, finish_page_call, nullptr);
    }

    void receive(const PostedValue& posted);
    void receive_facility_call(BridgeMessage message);
};

namespace {

struct PendingAnswer {
    std::weak_ptr<Bridge::State> bridge;
    std::uint64_t generation;
    std::uint64_t id;
    CommandAnswer answer;
};

// Runs on the main thread with an answer that a worker thread produced.
gboolean deliver_answer(gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    if (const auto state = pending->bridge.lock(); state && state->generation == pending->generation)
        state->answer(pending->id, pending->answer);
    return G_SOURCE_REMOVE;
}

void free_answer(gpointer data) { delete static_cast<PendingAnswer*>(data); }

struct PendingChannelMessage {
    std::weak_ptr<Bridge::State> bridge;
    std::uint64_t generation;
    std::uint64_t channel;
    std::string message;
};

gboolean deliver_channel_message(gpointer data) {
    auto* pending = static_cast<PendingChannelMessage*>(data);
    if (const auto state = pending->bridge.lock(); state && state->generation == pending->generation)
        state->send_to_channel(pending->channel, pending->message);
    return G_SOURCE_REMOVE;
}

void free_channel_message(gpointer data) { delete static_cast<PendingChannelMessage*>(data); }

std::string compact_json(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A posted value as WebKit hands it over. Members are taken out one at a time; only the arguments
// are ever written out whole, and only after the token has been checked.
class PostedScriptValue final : public PostedValue {
public:
    explicit PostedScriptValue(JSCValue* value) : value_(value) {}

    bool is_record() const override { return jsc_value_is_object(value_) && !jsc_value_is_array(value_); }

    bool has(std::string_view member) const override {
        Member found(value_, member);
        return !jsc_value_is_undefined(found.value);
    }

    std::optional<std::string> text(std::string_view member) const override {
        Member found(value_, member);
        if (!jsc_value_is_string(found.value)) return std::nullopt;
        return owned_text(jsc_value_to_string(found.value));
    }

    std::optional<double> number(std::string_view member) const override {
        Member found(value_, member);
        if (!jsc_value_is_number(found.value)) return std::nullopt;
        return jsc_value_to_double(found.value);
    }

    std::optional<std::string> json(std::string_view member) const override {
        Member found(value_, member);
        auto text = owned_text(jsc_value_to_json(found.value, 0));
        // A value without a JSON form (a BigInt) leaves a script exception behind in WebKit's context.
        if (!text) jsc_context_clear_exception(jsc_value_get_context(found.value));
        return text;
    }

private:
    struct Member {
        JSCValue* value;
        Member(JSCValue* record, std::string_view name)
            : value(jsc_value_object_get_property(record, std::string(name).c_str())) {}
        ~Member() { g_object_unref(value); }
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;
    };

    static std::optional<std::string> owned_text(char* text) {
        if (!text) return std::nullopt;
        std::string copy(text);
        g_free(text);
        return copy;
    }

    JSCValue* value_;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // Nothing may be thrown through GLib's callbacks. A call that runs out of memory before its id is
    // read cannot be answered; one whose id was read is answered by `receive`.
    try {
        static_cast<Bridge::State*>(data)->receive(PostedScriptValue(webkit_javascript_result_get_js_value(result)));
    } catch (const std::exception& error) {
        refuse(error.what());
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Bridge::State*>(data)->generation;
}

}  // namespace

void Bridge::State::receive(const PostedValue& posted) {
    // WebKit does not say which frame posted a message. Only the top frame of our own origin is given
    // the token (other origins cannot read it from there), and with it the handler's name; the top
    // frame must still show our page.
    const char* shown = webkit_web_view_get_uri(view);
    if (!shown || !is_page_origin(shown)) return refuse("the window does not show the page");
    auto message = read_bridge_message(posted, token);
    if (!message) {
        refuse(message.error().reason);
        if (message.error().answer_to) answer(*message.error().answer_to, std::unexpected(message.error().answer));
        return;
    }

    const std::uint64_t id = message->id;
    // The writer's unsaved text is in this process: a call there is no memory to start is answered
    // as such, and the window goes on. (Once a handler has the call, it answers it itself.)
    try {
        if (is_facility_command(message->cmd)) return receive_facility_call(std::move(*message));
        const std::string name = message->cmd;
        CommandCall call{std::move(message->cmd), std::move(message->args),
                         [bridge = weak_from_this(), generation = generation, id](CommandAnswer answer) {
                             g_idle_add_full(G_PRIORITY_DEFAULT, deliver_answer,
                                             new PendingAnswer{bridge, generation, id, std::move(answer)}, free_answer);
                         }};
        if (!handler(std::move(call))) answer(id, std::unexpected(command_not_found_text(name)));
    } catch (const std::bad_alloc&) {
        answer(id, std::unexpected(std::string(out_of_memory_text)));
    }
}

// Answers and channel messages of a facility call may come from any thread; like command answers
// they are delivered on the main loop, in the order they were sent, and only to the page that made
// the call.
void Bridge::State::receive_facility_call(BridgeMessage message) {
    const std::uint64_t id = message.id;
    FacilityCall call;
    call.name = std::move(message.cmd);
    call.args = std::move(message.args);
    call.answer = [bridge = weak_from_this(), generation = generation, id](CommandResult result) {
        CommandAnswer answer = result ? CommandAnswer(compact_json(*result)) : std::unexpected(result.error());
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_answer, new PendingAnswer{bridge, generation, id, std::move(answer)},
                        free_answer);
    };
    call.send_to_channel = [bridge = weak_from_this(), generation = generation](std::uint64_t channel,
                                                                                ordered_json sent) {
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver_channel_message,
                        new PendingChannelMessage{bridge, generation, channel, compact_json(sent)},
                        free_channel_message);
    };
    if (facility_handler) facility_handler(std::move(call));
    else answer(id, std::unexpected(facility_not_allowed_text(call.name)));
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, CommandHandler handler,
               FacilityHandler facility_handler)
    : state_(std::make_shared<State>()) {
    state_->view = view;
    state_->content = content;
    state_->handler = std::move(handler);
    state_->facility_handler = std::move(facility_handler);
    // The token is a run's secret between the page and this process: hexadecimal digits only, so it
    // can be written into the script as it is.
    add_page_script(content, "Object.defineProperty(window, '__penmarToken', {value: '" + state_->token +
                                 "', writable: false, configurable: false});");
    const std::string handler_name = bridge_handler_name(state_->token);
    webkit_user_content_manager_register_script_message_handler(content, handler_name.c_str());
    state_->message_signal = g_signal_connect(content, ("script-message-received::" + handler_name).c_str(),
                                              G_CALLBACK(on_script_message), state_.get());
    state_->load_signal = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state_.get());
}

Bridge::~Bridge() {
    g_signal_handler_disconnect(state_->content, state_->message_signal);
    g_signal_handler_disconnect(state_->view, state_->load_signal);
    webkit_user_content_manager_unregister_script_message_handler(state_->content,
                                                                  bridge_handler_name(state_->token).c_str());
}

void Bridge::emit_event(std::string_view event, const ordered_json& payload) {
    const std::string payload_json = payload.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    call_page_function(state_->view, event_body, g_variant_builder_end(&arguments), nullptr, finish_page_call, nullptr);
}

namespace {

// Whichever comes first, the page's answer or the time limit, calls `done`; the other then only
// cleans up.
struct FlushWait {
    std::function<void()> done;
    GCancellable* cancellable = g_cancellable_new();
    guint timeout = 0;
    bool finished = false;

    void finish() {
        if (finished) return;
        finished = true;
        done();
    }
};

void on_page_flushed(GObject* view, GAsyncResult* result, gpointer data) {
    auto* wait = static_cast<FlushWait*>(data);
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            std::cerr << "Penmar Studio: the page could not finish its work before closing: " << error->message << '\n';
        g_error_free(error);
    }
    if (wait->timeout) g_source_remove(wait->timeout);
    wait->finish();
    g_object_unref(wait->cancellable);
    delete wait;
}

gboolean on_flush_timeout(gpointer data) {
    auto* wait = static_cast<FlushWait*>(data);
    wait->timeout = 0;
    std::cerr << "Penmar Studio: the page did not finish its work in time; closing anyway\n";
    g_cancellable_cancel(wait->cancellable);
    wait->finish();
    return G_SOURCE_REMOVE;
}

}  // namespace

void Bridge::flush_page(std::chrono::milliseconds limit, std::function<void()> done) {
    auto* wait = new FlushWait{std::move(done)};
    wait->timeout = g_timeout_add(static_cast<guint>(limit.count()), on_flush_timeout, wait);
    call_page_function(state_->view, flush_body, nullptr, wait->cancellable, on_page_flushed, wait);
}

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
    const std::string own_pages = page_script_pattern();
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace penmar::platform
