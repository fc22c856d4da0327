#include "lib/strict_json.hpp"

#include "lib/keyed_hash.hpp"
#include "lib/json_teardown.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

namespace penmar {

std::string JsonError::text() const {
    return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

JsonDocument::~JsonDocument() { tear_down_json(value); }

std::optional<TextPosition> JsonDocument::repeated_key(const ordered_json& member) const {
    const auto found = repeated_keys_.find(&member);
    if (found == repeated_keys_.end()) return std::nullopt;
    return found->second;
}

ValueSpan JsonDocument::span(const ordered_json& node) const {
    if (&node == &value) return root_span_;
    const auto found = spans_.find(&node);
    return found == spans_.end() ? ValueSpan{} : found->second;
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

// An object's members as they are read. The object's own vector holds pairs whose key is const,
// which a growing vector copies rather than moves, values and all; these move.
using Members = std::vector<std::pair<std::string, ordered_json>>;

// Tears down every value of `members` if the scope is left by an exception.
auto on_failure_tear_down(Members& members) {
    struct Guard {
        Members& members;
        int exceptions = std::uncaught_exceptions();
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions)
                for (auto& member : members) tear_down_json(member.second);
        }
    };
    return Guard{members};
}

// The steps over keys this thread has taken (see json_key_steps_on_this_thread).
thread_local std::size_t key_steps = 0;

// Finds a key among an object's members as they are read, and notes by member where a key came
// again. A short object is searched in order; past a handful of members the keys are indexed by a
// hash that the text cannot aim (see keyed_hash.hpp), so an object of any width and any keys reads
// in time linear in its text, its check for a key given twice included.
class MemberIndex {
public:
    explicit MemberIndex(const Members& members) : members_(members), indexed_(0, Hash{&members_}, Equal{&members_}) {}

    std::optional<std::size_t> find(std::string_view key) const {
        if (members_.size() <= searched_in_order) {
            for (std::size_t i = 0; i < members_.size(); ++i) {
                ++key_steps;
                if (members_[i].first == key) return i;
            }
            return std::nullopt;
        }
        const auto found = indexed_.find(key);
        if (found == indexed_.end()) return std::nullopt;
        return *found;
    }

    // The member just appended.
    void add_last() {
        if (members_.size() <= searched_in_order) return;
        if (indexed_.empty())
            for (std::size_t i = 0; i < members_.size(); ++i) indexed_.insert(i);
        else
            indexed_.insert(members_.size() - 1);
    }

    // Member `i`'s key came again, its text ending at `where`; where it first came again is kept.
    // The mark is kept by member, so each repeat costs the same however many came before.
    void note_repeat(std::size_t i, TextPosition where) {
        ++key_steps;
        if (noted_.size() < members_.size()) noted_.resize(members_.size());
        if (noted_[i]) return;
        noted_[i] = true;
        repeats_.emplace_back(i, where);
    }

    // The members whose key came again, with where it first did.
    const std::vector<std::pair<std::size_t, TextPosition>>& repeats() const { return repeats_; }

private:
    static constexpr std::size_t searched_in_order = 8;

    // The index holds member positions; hashing and comparing look through them at the keys, so no
    // key is stored twice.
    struct Hash {
        using is_transparent = void;
        const Members* members;
        std::size_t operator()(std::string_view key) const { return keyed_hash(key); }
        std::size_t operator()(std::size_t i) const { return (*this)(std::string_view((*members)[i].first)); }
    };
    struct Equal {
        using is_transparent = void;
        const Members* members;
        std::string_view key(std::size_t i) const { return (*members)[i].first; }
        std::string_view key(std::string_view text) const { return text; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            ++key_steps;
            return key(a) == key(b);
        }
    };

    const Members& members_;
    std::unordered_set<std::size_t, Hash, Equal> indexed_;
    std::vector<bool> noted_;
    std::vector<std::pair<std::size_t, TextPosition>> repeats_;
};

}  // namespace

// Reads one document. Containers are built in place; what is remembered about a value (its span,
// a key given twice) is filed under its address once its container is complete, when that address
// no longer changes.
class JsonReader {
public:
    JsonReader(std::string_view text, ParseOptions options, JsonDocument& document)
        : text_(text), options_(options), document_(document) {}

    void parse_document() {
        skip_whitespace();
        document_.value = parse_value(0, document_.root_span_);
        skip_whitespace();
        if (at_ < text_.size()) fail_here("trailing characters");
        document_.end = position_at_end();
    }

    // Position after consuming the character at `at_` (the offending one).
    TextPosition position_here() const { return {line_, at_ - line_start_ + 1}; }

private:
    std::string_view text_;
    ParseOptions options_;
    JsonDocument& document_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t values_ = 0;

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

    ordered_json parse_value(int depth, ValueSpan& span) {
        if (at_end()) fail_at_end("EOF while parsing a value");
        if (++values_ > options_.max_values) fail_here("too many values");
        span.start = position_here();
        ordered_json value;
        switch (peek()) {
            case '{': value = parse_object(depth + 1); break;
            case '[': value = parse_array(depth + 1); break;
            case '"': value = parse_string(); break;
            case 't': parse_literal("true"); value = true; break;
            case 'f': parse_literal("false"); value = false; break;
            case 'n': parse_literal("null"); value = nullptr; break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) value = parse_number();
                else fail_here("expected value");
        }
        span.end = position_at_end();
        return value;
    }

    // Files the spans of a complete container's values under their addresses, which no longer move.
    template <typename Values, typename ValueOf>
    void file_spans(Values& values, const std::vector<ValueSpan>& spans, ValueOf value_of) {
        if (!options_.track_positions) return;
        for (std::size_t i = 0; i < values.size(); ++i) document_.spans_.insert_or_assign(&value_of(values[i]), spans[i]);
    }

    // A value replaced by a later one under the same key goes; so does what was filed under the
    // addresses inside it, which later values may come to occupy.
    void forget_inside(const ordered_json& value) {
        if (document_.spans_.empty() && document_.repeated_keys_.empty()) return;
        if (value.is_object()) {
            for (const auto& member : value.get_ref<const ordered_json::object_t&>()) forget(member.second);
        } else if (value.is_array()) {
            for (const auto& element : value.get_ref<const ordered_json::array_t&>()) forget(element);
        }
    }

    void forget(const ordered_json& value) {
        document_.spans_.erase(&value);
        document_.repeated_keys_.erase(&value);
        forget_inside(value);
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

    ordered_json parse_object(int depth) {
        enter(depth);
        ++at_;
        ordered_json object = ordered_json::object();
        const JsonTeardownOnFailure object_torn_down(object);
        skip_whitespace();
        if (at_end()) fail_at_end("EOF while parsing an object");
        if (peek() == '}') {
            ++at_;
            return object;
        }
        Members members;
        // What was read, should the rest fail (for want of memory): freed without allocating.
        const auto members_torn_down = on_failure_tear_down(members);
        MemberIndex index(members);
        std::vector<ValueSpan> spans;
        while (true) {
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() != '"') fail_here("key must be a string");
            std::string key = parse_string();
            const TextPosition key_end = position_at_end();
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() != ':') fail_here("expected `:`");
            ++at_;
            skip_whitespace();
            ValueSpan span;
            ordered_json value = parse_value(depth, span);
            const JsonTeardownOnFailure value_torn_down(value);
            if (const auto earlier = index.find(key)) {
                forget_inside(members[*earlier].second);
                tear_down_json(members[*earlier].second);
                members[*earlier].second = std::move(value);
                if (options_.track_positions) spans[*earlier] = span;
                index.note_repeat(*earlier, key_end);
            } else {
                members.emplace_back(std::move(key), std::move(value));
                index.add_last();
                if (options_.track_positions) spans.push_back(span);
            }
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing an object");
            if (peek() == '}') {
                ++at_;
                break;
            }
            if (peek() != ',') fail_here("expected `,` or `}`");
            ++at_;
            skip_whitespace();
            if (!at_end() && peek() == '}') fail_here("trailing comma");
        }
        // Stored once, in the vector the map searches (the map's own insertion would search every key).
        auto& stored = static_cast<ordered_json::object_t::Container&>(object.get_ref<ordered_json::object_t&>());
        stored.reserve(members.size());
        for (auto& [key, value] : members) stored.emplace_back(std::move(key), std::move(value));
        file_spans(stored, spans, [](auto& member) -> const ordered_json& { return member.second; });
        for (const auto& [i, position] : index.repeats()) document_.repeated_keys_.insert_or_assign(&stored[i].second, position);
        return object;
    }

    ordered_json parse_array(int depth) {
        enter(depth);
        ++at_;
        ordered_json array = ordered_json::array();
        const JsonTeardownOnFailure array_torn_down(array);
        skip_whitespace();
        if (at_end()) fail_at_end("EOF while parsing a list");
        if (peek() == ']') {
            ++at_;
            return array;
        }
        auto& elements = array.get_ref<ordered_json::array_t&>();
        std::vector<ValueSpan> spans;
        while (true) {
            ValueSpan span;
            ordered_json element = parse_value(depth, span);
            const JsonTeardownOnFailure element_torn_down(element);
            elements.push_back(std::move(element));
            if (options_.track_positions) spans.push_back(span);
            skip_whitespace();
            if (at_end()) fail_at_end("EOF while parsing a list");
            if (peek() == ']') {
                ++at_;
                break;
            }
            if (peek() != ',') fail_here("expected `,` or `]`");
            ++at_;
            skip_whitespace();
            if (!at_end() && peek() == ']') fail_here("trailing comma");
        }
        file_spans(elements, spans, [](auto& element) -> const ordered_json& { return element; });
        return array;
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
        if (code >= 0xDC00 && code <= 0xDFFF) fail_at_end("lone trailing surrogate in hex escape");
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

std::size_t json_key_steps_on_this_thread() { return key_steps; }

std::expected<JsonDocument, JsonError> parse_json(std::string_view text, ParseOptions options) {
    JsonDocument document;
    document.read_as_stream = options.read_as_stream;
    std::optional<JsonReader> reader;
    try {
        reader.emplace(text, options, document);
        reader->parse_document();
    } catch (const ParseFailure& failure) {
        return std::unexpected(failure.error);
    } catch (const std::bad_alloc&) {
        // What was read so far has gone with the stack; the caller answers an error, not the process.
        return std::unexpected(JsonError{"out of memory", reader ? reader->position_here() : TextPosition{}});
    }
    return document;
}

}  // namespace penmar
