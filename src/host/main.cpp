// penmar-host: runs the program's real command dispatcher over JSON lines, for tests and benchmarks.
// Each input line is {"id":N,"cmd":"name","args":{...}}; each answer is {"id":N,"ok":RESULT} or
// {"id":N,"err":"text"}, written in the order the commands finish. Data folders come from HOME and
// XDG_DATA_HOME exactly as in the program. PENMAR_CHROMA_URL, when set, points the vector-database
// commands at a test server instead of the fixed local address (the desktop program never reads it).
#include "chroma/chroma_client.hpp"
#include "lib/curl_setup.hpp"
#include "lib/dispatch.hpp"
#include "lib/files.hpp"
#include "lib/json_text.hpp"
#include "lib/memory_release.hpp"
#include "lib/open_file_limit.hpp"
#include "lib/request_lines.hpp"
#include "lib/strict_json.hpp"

#include <exception>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

namespace {

std::mutex output_mutex;

// An answer is written out piece by piece, never built into one more string first: the answer of
// a long chapter is as long as the chapter, and a copy of it may be more than the process has left.
void write_pieces(std::initializer_list<std::string_view> pieces) {
    std::lock_guard lock(output_mutex);
    for (const std::string_view piece : pieces) std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cout.put('\n');
    std::cout.flush();
}

// An error text as a JSON string; the out-of-memory text, already quoted, when even that cannot be made.
std::string quoted_error(const std::string& text) {
    try {
        return penmar::compact_json_text(penmar::ordered_json(text));
    } catch (const std::bad_alloc&) {
        return std::string("\"") + penmar::out_of_memory_text + "\"";
    }
}

void write_error(std::string_view id, const std::string& text) {
    write_pieces({"{\"id\":", id, ",\"err\":", quoted_error(text), "}"});
}

void write_answer(std::string_view id, const penmar::CommandAnswer& answer) {
    if (answer) write_pieces({"{\"id\":", id, ",\"ok\":", *answer, "}"});
    else write_error(id, answer.error());
}

// Refuses a line that has no usable id. Should even the text not be made, the line is refused as one
// there was no memory for.
void refuse_line(std::string_view reason) noexcept {
    try {
        write_error("null", "bad request line: " + std::string(reason));
    } catch (...) {
        write_pieces({R"({"id":null,"err":"bad request line: out of memory"})"});
    }
}

void handle_line(const std::string& line) {
    auto parsed = penmar::parse_json(line);
    if (!parsed) {
        refuse_line(parsed.error().text());
        return;
    }
    auto document = penmar::keep_request_document(std::move(*parsed), line.size());
    const auto& request = document->value;
    if (!request.is_object() || !request.contains("cmd") || !request.at("cmd").is_string()) {
        refuse_line("expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}");
        return;
    }
    // The id goes back as it came, except that bytes which are not UTF-8 come back as U+FFFD, as
    // in every answer: the line must stay JSON that any reader takes.
    const std::string id = request.contains("id") ? penmar::compact_json_text(request.at("id")) : "null";
    // From here on the request has its id, and whatever fails is answered under it.
    try {
        const std::string name = request.at("cmd").get<std::string>();
        penmar::ArgumentRecord args = request.contains("args") ? penmar::ArgumentRecord{document, "/args"}
                                                               : penmar::ArgumentRecord::from_value(penmar::ordered_json::object());
        penmar::CommandCall call{name, std::move(args), [id](penmar::CommandAnswer answer) { write_answer(id, answer); }};
        if (!penmar::dispatch_command(std::move(call))) write_error(id, penmar::command_not_found_text(name));
    } catch (const std::bad_alloc&) {
        write_error(id, penmar::out_of_memory_text);
    }
}

}  // namespace

int main() {
    penmar::ignore_file_size_signal();
    penmar::raise_open_file_limit();
    penmar::release_large_blocks_at_once();
    penmar::set_up_curl();
    std::ios::sync_with_stdio(false);
    // Answers are written from worker threads under `output_mutex`; a cin tied to cout would also
    // flush cout from this thread before every read, outside that lock, and garble the output.
    std::cin.tie(nullptr);
    penmar::chroma::use_server_from_environment();
    penmar::read_request_lines(
        std::cin,
        [](const std::string& line) {
            // Nothing one line holds may end the host: a line that fails in a way not foreseen is
            // reported, and the next one is read.
            try {
                handle_line(line);
            } catch (const std::exception& error) {
                refuse_line(error.what());
            }
        },
        [] { refuse_line(penmar::out_of_memory_text); });
    // Without memory for the workers no command was started, and none is waited for.
    try {
        penmar::wait_for_idle_commands();
    } catch (const std::exception&) {
    }
    return 0;
}
