#include "chroma/http_engine.hpp"

#include "lib/curl_descriptors.hpp"
#include "lib/curl_setup.hpp"
#include "lib/out_of_memory.hpp"
#include "lib/worker_pool.hpp"

#include <asio/post.hpp>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace penmar::chroma {
namespace {

// libcurl gives up on a connection attempt after 300 seconds unless told otherwise. Requests to the
// database have no time limit, so an attempt gets the longest one libcurl takes (24 days) instead;
// a request with a time-out of its own is still bounded by that.
constexpr long unbounded_connect_ms = std::numeric_limits<int>::max();

// How long the engine's thread sleeps when nothing happens; a new request or a wake-up ends it early.
constexpr int idle_poll_ms = 60'000;

// Threads that make request bodies. An upsert of a long chapter cuts it into windows and writes a
// vector for each, which takes seconds for tens of megabytes; made on the engine's own thread, it
// held every other transfer, the heartbeat's too, for as long.
constexpr std::size_t body_maker_threads = 2;

// One request on its way: the request itself, the body it made when it started (libcurl reads it
// in place), what the callbacks learned so far, and who waits for the outcome.
struct Transfer {
    HttpRequest request;
    HttpCompletion done;
    CURL* easy = nullptr;
    std::string sent_body;
    int status = 0;
    std::string reason;
    bool head_complete = false;
    bool stopped_after_head = false;
    bool body_refused = false;  // longer than `max_answer_body_bytes`, announced or received
    std::string body;

    bool holds_place = false;  // counted among the places of the pool
    bool body_made = false;
    std::atomic<bool> made_aside{false};  // set by the body maker once it is done with the transfer
    bool body_failed = false;  // its body could not be made: the request cannot be sent
    // Abandoned while a body maker made its body: it goes, uncalled, once the maker is done.
    bool dropped = false;

    Transfer(HttpRequest sent, HttpCompletion waiting) : request(std::move(sent)), done(std::move(waiting)) {}
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Whether the request may wait for ever, and so takes a place in the pool.
    bool untimed() const { return !request.timeout; }

    // The body is refused as one that cannot be received, and what it held goes back at once.
    void refuse_body() {
        body_refused = true;
        std::string().swap(body);
    }

    HttpOutcome outcome(CURLcode code) {
        // libcurl refuses a body whose head announces it longer than the limit while it reads that
        // head, before a byte of the body is read.
        if (code == CURLE_FILESIZE_EXCEEDED) refuse_body();
        if (!head_complete && !body_refused) return std::unexpected(sending_error_text(request.url));
        HttpResponse response;
        response.status = status;
        response.reason = std::move(reason);
        response.body = std::move(body);
        response.body_failed = body_refused || (code != CURLE_OK && !stopped_after_head);
        return response;
    }
};

// Reads "HTTP/1.1 404 Not Found\r\n" into status and reason; false for any other line.
bool parse_status_line(std::string_view line, int& status, std::string& reason) {
    if (!line.starts_with("HTTP/")) return false;
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return false;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        code = code * 10 + (line[i] - '0');
    }
    std::string_view rest = line.substr(space + 4);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    status = code;
    reason = std::string(rest);
    return true;
}

// libcurl's callbacks are called from C: nothing may be thrown out of them. Running out of memory
// while a head or a body is taken in ends the transfer, whose answer then cannot be received.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    try {
        if (parse_status_line(line, transfer.status, transfer.reason)) return length;
    } catch (const std::bad_alloc&) {
        transfer.refuse_body();
        return 0;
    }
    if (line == "\r\n" || line == "\n") {
        // The end of an interim (1xx) head is not the answer's head.
        if (transfer.status >= 200) {
            transfer.head_complete = true;
            if (!transfer.request.read_body) {
                transfer.stopped_after_head = true;
                return 0;  // stops the transfer; the caller needs only the status
            }
        }
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // An answer without a length, or longer than it announced, is refused once it passes the limit.
    if (length > max_answer_body_bytes - transfer.body.size()) {
        transfer.refuse_body();
        return 0;
    }
    // A body of announced length is received into one block of that length: grown piece by piece
    // it would be copied over and over, and this thread receives every answer, the heartbeat's too.
    try {
        if (transfer.body.empty()) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                announced > 0 && static_cast<std::uint64_t>(announced) <= max_answer_body_bytes)
                transfer.body.reserve(static_cast<std::size_t>(announced));
        }
        transfer.body.append(data, length);
    } catch (const std::bad_alloc&) {
        transfer.refuse_body();
        return 0;
    }
    return length;
}

}  // namespace

// Places in the pool that answers give back when they are dropped, on whichever thread that is; the
// engine's thread takes them up.
struct ReturnedPlaces {
    std::mutex mutex;
    std::size_t count = 0;
    CURLM* multi = nullptr;  // woken when a place comes back; none once the engine has ended

    void give_back() {
        std::lock_guard lock(mutex);
        if (!multi) return;
        ++count;
        curl_multi_wakeup(multi);
    }

    std::size_t take() {
        std::lock_guard lock(mutex);
        return std::exchange(count, 0);
    }
};

struct HttpEngine::State {
    CURLM* multi = nullptr;
    // The one header the program sets; the empty "Expect:" keeps libcurl from holding a large body
    // back while it waits for a "100 Continue".
    curl_slist* json_headers = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable abandoned;
    // Guarded by `mutex`: requests not yet handed to libcurl, and the engine's orders.
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::uint64_t abandon_requested = 0;
    std::uint64_t abandon_done = 0;
    bool stopping = false;

    // Only the engine's thread touches these: the transfers libcurl is running, the untimed ones
    // waiting for a place in the pool (in the order they came), and how many places are taken.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    // Transfers whose bodies are being made; they hold their place in the pool meanwhile.
    std::map<Transfer*, std::unique_ptr<Transfer>> making;
    // Made by the engine's thread when the first body is to be made; joined once it has ended.
    std::unique_ptr<WorkerPool> body_makers;
    std::deque<std::unique_ptr<Transfer>> waiting;
    // Places taken: untimed transfers running, and their answers not yet dropped.
    std::size_t untimed_running = 0;
    std::shared_ptr<ReturnedPlaces> returned_places = std::make_shared<ReturnedPlaces>();

    State() {
        set_up_curl();
        multi = make_multi_handle();
        // Idle connections kept for reuse count against this too, so the pool's places plus a
        // heartbeat's are all the descriptors the engine holds for long.
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(untimed_connection_limit));
        returned_places->multi = multi;
        json_headers = curl_slist_append(json_headers, "Content-Type: application/json");
        if (json_headers) {
            curl_slist* both = curl_slist_append(json_headers, "Expect:");
            if (both) json_headers = both;
            else {
                curl_slist_free_all(json_headers);
                json_headers = nullptr;
            }
        }
    }

    ~State() {
        {
            std::lock_guard lock(returned_places->mutex);
            returned_places->multi = nullptr;
        }
        waiting.clear();
        running.clear();
        making.clear();
        if (multi) curl_multi_cleanup(multi);  // closes the connections kept for reuse
        if (json_headers) curl_slist_free_all(json_headers);
    }

    bool usable() const { return multi && json_headers; }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> added;
            bool abandon = false;
            bool stop = false;
            std::uint64_t abandon_ticket = 0;
            {
                std::lock_guard lock(mutex);
                added.swap(incoming);
                abandon_ticket = abandon_requested;
                abandon = abandon_done != abandon_ticket;
                stop = stopping;
            }
            if (abandon || stop) {
                drop_running();
                {
                    std::lock_guard lock(mutex);
                    abandon_done = abandon_ticket;
                }
                abandoned.notify_all();
            }
            if (stop) return;  // `added` goes with the rest, its completions uncalled
            untimed_running -= returned_places->take();
            send_made();
            for (auto& transfer : added) admit(std::move(transfer));
            int still_running = 0;
            curl_multi_perform(multi, &still_running);
            finish_done_transfers();
            start_waiting();
            // Returns when a socket is ready, libcurl's next time-out (a heartbeat's two seconds, a
            // transfer just added) is due, or another thread woke it.
            curl_multi_poll(multi, nullptr, 0, idle_poll_ms, nullptr);
        }
    }

    // A timed request starts at once; an untimed one when a place in the pool is free and none
    // came before it.
    void admit(std::unique_ptr<Transfer> transfer) {
        if (transfer->untimed() && (untimed_running >= untimed_connection_limit || !waiting.empty())) {
            try {
                waiting.push_back(std::move(transfer));
            } catch (const std::bad_alloc&) {
                fail(std::move(transfer));  // a unique_ptr is not moved from when the deque cannot grow
            }
        } else {
            begin(std::move(transfer));
        }
    }

    void start_waiting() {
        while (!waiting.empty() && untimed_running < untimed_connection_limit) {
            auto transfer = std::move(waiting.front());
            waiting.pop_front();
            begin(std::move(transfer));
        }
    }

    void take_place(Transfer& transfer) {
        if (!transfer.untimed() || transfer.holds_place) return;
        ++untimed_running;
        transfer.holds_place = true;
    }

    void release_place(Transfer& transfer) {
        if (!transfer.holds_place) return;
        --untimed_running;
        transfer.holds_place = false;
    }

    // A request's body is made only now, so a request that waited for its place held no body
    // meanwhile; and it is made on a body maker, so this thread goes on with the other transfers.
    void begin(std::unique_ptr<Transfer> transfer) {
        if (transfer->request.json_body && !transfer->body_made) return make_body_aside(std::move(transfer));
        send(std::move(transfer));
    }

    void make_body_aside(std::unique_ptr<Transfer> transfer) {
        take_place(*transfer);
        Transfer* const aside = transfer.get();
        try {
            if (!body_makers) body_makers = std::make_unique<WorkerPool>(body_maker_threads);
            making.emplace(aside, std::move(transfer));
            // The maker allocates nothing to hand the transfer back: it marks it and wakes this thread.
            asio::post(body_makers->executor(), [this, aside] {
                make_body(*aside);
                aside->made_aside.store(true, std::memory_order_release);
                curl_multi_wakeup(multi);
            });
            return;
        } catch (const std::exception&) {
            // No thread or no memory to spare for a maker: the body is made on this thread.
            if (!transfer) transfer = std::move(making.extract(aside).mapped());
        }
        make_body(*transfer);
        send(std::move(transfer));
    }

    static void make_body(Transfer& transfer) {
        try {
            transfer.sent_body = transfer.request.json_body();
        } catch (const std::exception&) {
            transfer.body_failed = true;
        }
        transfer.body_made = true;
    }

    // Sends the transfers whose bodies are made. One abandoned while its body was made goes now,
    // its completion uncalled.
    void send_made() {
        for (auto next = making.begin(); next != making.end();) {
            if (!next->second->made_aside.load(std::memory_order_acquire)) {
                ++next;
                continue;
            }
            auto node = making.extract(next++);
            if (!node.mapped()->dropped) send(std::move(node.mapped()));
        }
    }

    void send(std::unique_ptr<Transfer> transfer) {
        // A body that cannot be made is a request that cannot be sent.
        if (transfer->body_failed) return fail(std::move(transfer));
        CURL* easy = curl_easy_init();
        if (!easy) return fail(std::move(transfer));
        transfer->easy = easy;
        const HttpRequest& request = transfer->request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        open_sockets_close_on_exec(easy);
        // Chapter text goes to this machine's database only, never through a proxy from the environment.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        // A body announced longer than the limit is refused from its head (on_body refuses one
        // that grows past it without announcing its length); a body never read has no limit.
        if (request.read_body)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_answer_body_bytes));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, unbounded_connect_ms);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeout ? static_cast<long>(request.timeout->count()) : 0L);
        if (request.json_body) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, json_headers);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->sent_body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->sent_body.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        // Its place among the running transfers is made first, so libcurl never runs a transfer the
        // engine could not hold.
        std::map<CURL*, std::unique_ptr<Transfer>>::iterator place;
        try {
            place = running.emplace(easy, nullptr).first;
        } catch (const std::bad_alloc&) {
            return fail(std::move(transfer));
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            running.erase(place);
            return fail(std::move(transfer));
        }
        take_place(*transfer);
        place->second = std::move(transfer);
    }

    // Answers a request that could not be sent. Without memory for the error's text, the request
    // is answered with the short text of an answer that could not be received.
    void fail(std::unique_ptr<Transfer> transfer) noexcept {
        release_place(*transfer);
        auto done = std::move(transfer->done);
        HttpOutcome outcome = std::unexpected(std::string(out_of_memory_text));
        try {
            outcome = std::unexpected(sending_error_text(transfer->request.url));
        } catch (const std::bad_alloc&) {
        }
        transfer.reset();
        done(std::move(outcome));
    }

    void finish_done_transfers() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;  // the message is gone once the handle is removed
            curl_multi_remove_handle(multi, easy);
            auto node = running.extract(easy);
            if (node.empty()) continue;
            Transfer& transfer = *node.mapped();
            HttpOutcome outcome = std::unexpected(std::string(out_of_memory_text));
            bool keeps_place = false;
            try {
                outcome = transfer.outcome(code);
                // An answer with a body to parse keeps its place until it is dropped.
                if (transfer.holds_place && outcome && transfer.request.read_body && !outcome->body_failed) {
                    outcome->place = std::shared_ptr<void>(nullptr, [places = returned_places](void*) { places->give_back(); });
                    keeps_place = true;
                }
            } catch (const std::bad_alloc&) {
                // The answer goes as far as it was made, without keeping its place.
            }
            if (!keeps_place) release_place(transfer);
            auto done = std::move(transfer.done);
            node.mapped().reset();
            done(std::move(outcome));
        }
    }

    // Removes every running transfer from libcurl, which closes its connection, and destroys it
    // and every waiting one with its completion uncalled. One whose body is being made goes once
    // its maker is done with it.
    void drop_running() {
        waiting.clear();
        for (auto& [easy, transfer] : running) {
            curl_multi_remove_handle(multi, easy);
            release_place(*transfer);
        }
        running.clear();
        for (auto& [aside, transfer] : making) {
            release_place(*transfer);
            transfer->dropped = true;
        }
    }
};

HttpEngine::HttpEngine(asio::execution_context& context)
    : asio::execution_context::service(context), state_(std::make_unique<State>()) {
    if (state_->usable()) state_->thread = std::thread([state = state_.get()] { state->run(); });
}

HttpEngine::~HttpEngine() { shutdown(); }

void HttpEngine::start(HttpRequest request, HttpCompletion done) noexcept {
    std::unique_ptr<Transfer> transfer;
    try {
        transfer = std::make_unique<Transfer>(std::move(request), std::move(done));
    } catch (const std::bad_alloc&) {
        // Nothing was moved into a transfer that could not be made.
        done(std::unexpected(std::string(out_of_memory_text)));
        return;
    }
    if (!state_->usable()) return state_->fail(std::move(transfer));
    std::unique_lock lock(state_->mutex);
    // Once the context is ending the request is dropped like the ones under way.
    if (state_->stopping) return;
    try {
        state_->incoming.push_back(std::move(transfer));
    } catch (const std::bad_alloc&) {
        lock.unlock();
        return state_->fail(std::move(transfer));
    }
    // Under the lock, so the engine cannot be shut down and its handle freed in between.
    curl_multi_wakeup(state_->multi);
}

void HttpEngine::abandon_transfers() {
    std::vector<std::unique_ptr<Transfer>> not_started;
    std::unique_lock lock(state_->mutex);
    if (state_->stopping || !state_->usable()) return;
    not_started.swap(state_->incoming);
    const std::uint64_t ticket = ++state_->abandon_requested;
    curl_multi_wakeup(state_->multi);
    state_->abandoned.wait(lock, [&] { return state_->abandon_done >= ticket || state_->stopping; });
}

void HttpEngine::shutdown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->usable()) curl_multi_wakeup(state_->multi);
    }
    state_->abandoned.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
    // A body being made reads what its request's coroutine holds, so the makers end before the
    // transfers go; bodies not yet begun are not made.
    state_->body_makers.reset();
    std::vector<std::unique_ptr<Transfer>> not_started;
    {
        std::lock_guard lock(state_->mutex);
        not_started.swap(state_->incoming);
    }
}

void abandon_http_transfers(asio::execution_context& context) {
    if (asio::has_service<HttpEngine>(context)) asio::use_service<HttpEngine>(context).abandon_transfers();
}

}  // namespace penmar::chroma
