#include "lib/strict_json.hpp"

#include "lib/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace penmar {

std::string JsonError::text() const {
    return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string child_pointer(const std::string& parent, std::string_view key) {
    std::string out = parent + "/";
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::string child_pointer(const std::string& parent, std::size_t index) {
    return parent + "/" + std::to_string(index);
}

namespace {

// Lays out the shortest round-trip digits of `value` the way the program writes numbers. Values of
// a moderate size are written plainly, since a reader of the file expects "1000000.0" rather than
// "1e+06"; `max_point` and `min_point` bound where the decimal point may fall before exponent
// notation is used (16 and -5 for 64-bit values, 13 and -6 for 32-bit ones).
template <typename Float>
std::string format_shortest(Float value, int max_point, int min_point) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr);  // "-1.2345e+02"
    const auto e = scientific.find('e');
    std::string out;
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c == '-') out += '-';
        else if (c != '.') digits += c;
    }
    int exponent = 0;
    const auto exponent_text = scientific.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    if (digits == "0") return out + "0.0";
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    if (point >= length && point <= max_point) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= max_point) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > min_point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

}  // namespace

std::string format_float(double value) { return format_shortest(value, 16, -5); }

std::string format_float32(float value) { return format_shortest(value, 13, -6); }

namespace {

struct ParseFailure {
    JsonError error;
};

class Parser {
public:
    Parser(std::string_view text, ParseOptions options, JsonDocument& document)
        : text_(text), options_(options), document_(document) {}

    void parse_document() {
        skip_whitespace();
        document_.value = parse_value("", 0);
        skip_whitespace();
        if (at_ < text_.size()) fail_here("trailing characters");
        document_.end = position_at_end();
    }

private:
    std::string_view text_;
    ParseOptions options_;
    JsonDocument& document_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t values_ = 0;

    // Position after consuming the character at `at_` (the offending one).
    TextPosition position_here() const { return {line_, at_ - line_start_ + 1}; }
    TextPosition position_at_end() const { return {line_, at_ - line_start_}; }

    [[noreturn]] void fail_here(const char* message) const { throw ParseFailure{{message, position_here()}}; }
    [[noreturn]] void fail_at_end(const char* message) const { throw ParseFailure{{message, position_at_end()}}; }

    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = peek();
            if (c == '\n') {
                ++at_;
                ++line_;
                line_start_ = at_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
            } else {
                break;
            }
        }
    }

    void record_end(const std::string& pointer) {
        if (options_.track_positions) document_.value_ends[pointer] = position_at_end();
    }

    ordered_json parse_value(const std::string& pointer, int depth) {
        if (at_end()) fail_at_end("EOF while parsing a value");
        if (++values_ > options_.max_values) fail_here("too many values");
        if (options_.track_positions) document_.value_starts[pointer] = position_here();
        ordered_json value;
        switch (peek()) {
            case '{': value = parse_object(pointer, depth + 1); break;
            case '[': value = parse_array(pointer, depth + 1); break;
            case '"': value = parse_string(); break;
            case 't': parse_literal("true"); value = true; break;
            case 'f': parse_literal("false"); value = false; break;
            case 'n': parse_literal("null"); value = nullptr; break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) value = parse_number();
                else fail_here("expected value");
        }
        record_end(pointer);
        return value;
    }

    void parse_literal(std::string_view word) {
        for (char expected : word) {
            if (at_end()) fail_at_end("EOF while parsing a value");
            if (peek() != expected) fail_here("expected ident");
            ++at_;
        }
    }

    void enter(int depth) const {
        if (depth > max_json_depth) fail_here("recursion limit exceeded");
    }

    ordered_json parse_object(const std::string& pointer, int depth) {
        enter(depth);
        ++at_;
        ordered_json object = ordered_json::object();
        skip_whitespace();
        if (at_end()) fail_at_end("EOF while parsing an object");
        if (peek() == '}') {
            ++at_;
            return object;
        }
        while (true) {
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() != '"') fail_here("key must be a string");
            std::string key = parse_string();
            const std::string member = child_pointer(pointer, key);
            if (object.contains(key)) document_.duplicate_keys.emplace(member, position_at_end());
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() != ':') fail_here("expected `:`");
            ++at_;
            skip_whitespace();
            object[key] = parse_value(member, depth);
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() == '}') {
                ++at_;
                return object;
            }
            if (peek() != ',') fail_here("expected `,` or `}`");
            ++at_;
            skip_whitespace();
            if (!at_end() && peek() == '}') fail_here("trailing comma");
        }
    }

    ordered_json parse_array(const std::string& pointer, int depth) {
        enter(depth);
        ++at_;
        ordered_json array = ordered_json::array();
        skip_whitespace();
        if (at_end()) fail_at_end("EOF while parsing a list");
        if (peek() == ']') {
            ++at_;
            return array;
        }
        while (true) {
            array.push_back(parse_value(child_pointer(pointer, array.size()), depth));
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing a list");
            if (peek() == ']') {
                ++at_;
                return array;
            }
            if (peek() != ',') fail_here("expected `,` or `]`");
            ++at_;
            skip_whitespace();
            if (!at_end() && peek() == ']') fail_here("trailing comma");
        }
    }

    unsigned read_hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) fail_at_end("EOF while parsing a string");
            const char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else fail_here("invalid escape");
            code = code * 16 + digit;
            ++at_;
        }
        return code;
    }

    void parse_escape(std::string& out) {
        if (at_end()) fail_at_end("EOF while parsing a string");
        const char c = peek();
        ++at_;
        switch (c) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: --at_; fail_here("invalid escape");
        }
        std::uint32_t code = read_hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail_at_end("lone leading surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at_ + 1 >= text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u') {
                if (at_end()) fail_at_end("EOF while parsing a string");
                fail_here("unexpected end of hex escape");
            }
            at_ += 2;
            const std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_at_end("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
    }

    // Bytes from `start` to the next quote that no backslash escapes, or to the end of the text.
    std::size_t quoted_length_from(std::size_t start) const {
        std::size_t at = start;
        while (at < text_.size() && text_[at] != '"') at += text_[at] == '\\' ? 2 : 1;
        return std::min(at, text_.size()) - start;
    }

    std::string parse_string() {
        ++at_;  // opening quote
        std::string out;
        // Room for the text up to the closing quote, which escapes only shorten: grown a character
        // at a time, a long string would hold up to twice its length, and copy itself on the way.
        out.reserve(quoted_length_from(at_));
        while (true) {
            if (at_end()) fail_at_end("EOF while parsing a string");
            const char c = peek();
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c == '\\') {
                ++at_;
                parse_escape(out);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            out += c;
            ++at_;
        }
    }

    bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    ordered_json parse_number() {
        const std::size_t start = at_;
        const bool negative = peek() == '-';
        if (negative) ++at_;
        if (at_end()) fail_at_end("EOF while parsing a value");
        if (peek() == '0') {
            ++at_;
            if (digit_here()) fail_here("invalid number");
        } else if (digit_here()) {
            while (digit_here()) ++at_;
        } else {
            fail_here("invalid number");
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++at_;
            if (at_end()) fail_at_end("EOF while parsing a value");
            if (!digit_here()) fail_here("invalid number");
            while (digit_here()) ++at_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++at_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
            if (at_end()) fail_at_end("EOF while parsing a value");
            if (!digit_here()) fail_here("invalid number");
            while (digit_here()) ++at_;
        }
        const std::string_view digits = text_.substr(start, at_ - start);
        if (!is_float) {
            if (negative) {
                std::int64_t value = 0;
                const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (result.ec == std::errc()) return value;
            } else {
                std::uint64_t value = 0;
                const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (result.ec == std::errc()) return value;
            }
        }
        double value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow is refused.
            if (std::strtod(std::string(digits).c_str(), nullptr) == 0.0) return negative ? -0.0 : 0.0;
            fail_at_end("number out of range");
        }
        if (result.ec != std::errc() || !std::isfinite(value)) fail_at_end("number out of range");
        return value;
    }
};

}  // namespace

std::expected<JsonDocument, JsonError> parse_json(std::string_view text, ParseOptions options) {
    JsonDocument document;
    document.read_as_stream = options.read_as_stream;
    try {
        Parser(text, options, document).parse_document();
    } catch (const ParseFailure& failure) {
        return std::unexpected(failure.error);
    }
    return document;
}

}  // namespace penmar
