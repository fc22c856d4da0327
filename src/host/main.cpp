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
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex output_mutex;

void write_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << '\n' << std::flush;
}

std::string error_line(const std::string& id, const std::string& text) {
    return "{\"id\":" + id + ",\"err\":" + penmar::compact_json_text(penmar::ordered_json(text)) + "}";
}

void handle_line(const std::string& line) {
    auto parsed = penmar::parse_json(line);
    if (!parsed) {
        write_line(error_line("null", "bad request line: " + parsed.error().text()));
        return;
    }
    auto document = penmar::keep_request_document(std::move(*parsed), line.size());
    const auto& request = document->value;
    if (!request.is_object() || !request.contains("cmd") || !request.at("cmd").is_string()) {
        write_line(error_line("null", "bad request line: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}"));
        return;
    }
    // The id goes back as it came, except that bytes which are not UTF-8 come back as U+FFFD, as
    // in every answer: the line must stay JSON that any reader takes.
    const std::string id = request.contains("id") ? penmar::compact_json_text(request.at("id")) : "null";
    const std::string name = request.at("cmd").get<std::string>();
    penmar::ArgumentRecord args = request.contains("args") ? penmar::ArgumentRecord{document, "/args"}
                                                           : penmar::ArgumentRecord::from_value(penmar::ordered_json::object());
    penmar::CommandCall call{name, std::move(args), [id](penmar::CommandAnswer answer) {
                                 if (answer) write_line("{\"id\":" + id + ",\"ok\":" + *answer + "}");
                                 else write_line(error_line(id, answer.error()));
                             }};
    if (!penmar::dispatch_command(std::move(call))) write_line(error_line(id, penmar::command_not_found_text(name)));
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
    penmar::read_request_lines(std::cin, [](const std::string& line) {
        // Nothing one line holds may end the host: a line that fails in a way not foreseen is
        // reported, and the next one is read.
        try {
            handle_line(line);
        } catch (const std::exception& error) {
            write_line(error_line("null", std::string("bad request line: ") + error.what()));
        }
    });
    penmar::wait_for_idle_commands();
    return 0;
}
