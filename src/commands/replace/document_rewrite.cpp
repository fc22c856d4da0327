#include "commands/replace/document_rewrite.hpp"

#include "lib/json_text.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace penmar {
namespace {

// The document as slices of its own text: a flat list of values, each container's entries side
// by side in `entries`. Nothing is decoded that is written back unchanged.
struct Value {
    enum class Kind : std::uint8_t { object, array, string, number, literal };
    Kind kind = Kind::literal;
    bool escaped = false;        // a string whose text holds an escape
    std::string_view raw;        // a string between its quotes, or the token of a number or literal
    std::uint32_t first = 0;     // a container's first entry
    std::uint32_t count = 0;     // and how many it has
    std::int32_t replaced = -1;  // a string whose text was replaced: its new text in `replacements`
};

struct Entry {
    std::string_view key;  // decoded; empty for the elements of an array
    std::uint32_t value = 0;
};

// Decodes the escapes of a JSON string's text (which is known to be valid).
std::string decoded(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    auto hex4 = [&](std::size_t at) {
        unsigned code = 0;
        std::from_chars(raw.data() + at, raw.data() + at + 4, code, 16);
        return code;
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        const char c = raw[++i];
        switch (c) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = hex4(i + 1);
                i += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {  // a pair, as the reader made sure
                    code = 0x10000 + ((code - 0xD800) << 10) + (hex4(i + 3) - 0xDC00);
                    i += 6;
                }
                append_utf8(out, code);
                break;
            }
            default: out += c;  // '"', '\\' and '/'
        }
    }
    return out;
}

// The lists a rewrite fills, kept by each thread from one document to the next so that a whole
// book does not ask the system for fresh memory chapter after chapter.
struct RewriteLists {
    std::vector<Value> values;
    std::vector<Entry> entries;
    std::vector<Entry> pending;
};

class Rewriter {
public:
    Rewriter(std::string_view text, const TextMatcher& matcher, std::string_view replacement, RewriteLists& lists)
        : text_(text), matcher_(matcher), replacement_(replacement), values_(lists.values), entries_(lists.entries),
          pending_(lists.pending) {
        values_.clear();
        entries_.clear();
        pending_.clear();
        // An editor document has a value every dozen bytes or so.
        values_.reserve(text.size() / 8);
        entries_.reserve(text.size() / 8);
    }

    RewrittenDocument run() {
        const std::uint32_t root = parse_value();
        RewrittenDocument result;
        result.count = replace_in(root);
        result.text.reserve(text_.size() + text_.size() / 8);
        write(result.text, root);
        return result;
    }

private:
    std::string_view text_;
    const TextMatcher& matcher_;
    std::string_view replacement_;
    std::size_t at_ = 0;
    std::vector<Value>& values_;
    std::vector<Entry>& entries_;
    std::vector<Entry>& pending_;          // the entries of the containers still being read
    std::deque<std::string> owned_;        // decoded keys and strings, at stable addresses
    std::vector<std::string> replacements_;

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // The text between the quotes at `at_`, and whether it holds an escape. Most texts hold none,
    // so the closing quote is looked for first and the span checked for a backslash.
    std::string_view read_string(bool& escaped) {
        const std::size_t start = ++at_;
        const char* begin = text_.data();
        const auto* quote = static_cast<const char*>(std::memchr(begin + at_, '"', text_.size() - at_));
        escaped = std::memchr(begin + at_, '\\', static_cast<std::size_t>(quote - (begin + at_))) != nullptr;
        if (!escaped) {
            at_ = static_cast<std::size_t>(quote - begin);
        } else {
            while (text_[at_] != '"') {
                if (text_[at_] == '\\') ++at_;
                ++at_;
            }
        }
        return text_.substr(start, at_++ - start);
    }

    std::uint32_t add(Value value) {
        values_.push_back(value);
        return static_cast<std::uint32_t>(values_.size() - 1);
    }

    std::uint32_t parse_value() {
        skip_space();
        const char c = text_[at_];
        if (c == '{' || c == '[') return parse_container(c == '{');
        Value value;
        if (c == '"') {
            value.kind = Value::Kind::string;
            value.raw = read_string(value.escaped);
            return add(value);
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' && text_[at_] != ' ' &&
               text_[at_] != '\n' && text_[at_] != '\r' && text_[at_] != '\t')
            ++at_;
        value.kind = c == '-' || (c >= '0' && c <= '9') ? Value::Kind::number : Value::Kind::literal;
        value.raw = text_.substr(start, at_ - start);
        return add(value);
    }

    std::uint32_t parse_container(bool is_object) {
        ++at_;
        const std::size_t mark = pending_.size();
        skip_space();
        const char close = is_object ? '}' : ']';
        while (text_[at_] != close) {
            Entry entry;
            if (is_object) {
                bool escaped = false;
                entry.key = read_string(escaped);
                if (escaped) entry.key = owned_.emplace_back(decoded(entry.key));
                skip_space();
                ++at_;  // ':'
            }
            entry.value = parse_value();
            pending_.push_back(entry);
            skip_space();
            if (text_[at_] == ',') {
                ++at_;
                skip_space();
            }
        }
        ++at_;
        auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(mark);
        if (is_object) {
            // Sorted by key, and of a key given twice only the last value kept, as a sorted map
            // read from the text holds them.
            std::stable_sort(begin, pending_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
            auto kept = begin;
            for (auto it = begin; it != pending_.end(); ++it) {
                if (kept != begin && (kept - 1)->key == it->key) *(kept - 1) = *it;
                else *kept++ = *it;
            }
            pending_.erase(kept, pending_.end());
            begin = pending_.begin() + static_cast<std::ptrdiff_t>(mark);
        }
        Value container;
        container.kind = is_object ? Value::Kind::object : Value::Kind::array;
        container.first = static_cast<std::uint32_t>(entries_.size());
        container.count = static_cast<std::uint32_t>(pending_.end() - begin);
        entries_.insert(entries_.end(), begin, pending_.end());
        pending_.erase(begin, pending_.end());
        return add(container);
    }

    static bool is_text_node_type(const Value& type) {
        const auto is_text_node = [](std::string_view name) { return name == "text" || name == "entity"; };
        return type.escaped ? is_text_node(decoded(type.raw)) : is_text_node(type.raw);
    }

    const Entry* member(const Value& object, std::string_view key) const {
        for (std::uint32_t i = 0; i < object.count; ++i)
            if (entries_[object.first + i].key == key) return &entries_[object.first + i];
        return nullptr;
    }

    // The rule of `replace_in_node`: only the "text" of a "text" or "entity" node is searched, and
    // nothing else below such a node.
    std::uint64_t replace_in(std::uint32_t index) {
        const Value value = values_[index];
        if (value.kind == Value::Kind::object) {
            if (const Entry* type = member(value, "type"); type && values_[type->value].kind == Value::Kind::string) {
                if (is_text_node_type(values_[type->value])) {
                    const Entry* text = member(value, "text");
                    if (!text || values_[text->value].kind != Value::Kind::string) return 0;
                    const Value& run = values_[text->value];
                    auto replaced = run.escaped ? replace_text(decoded(run.raw), matcher_, replacement_)
                                                : replace_text(run.raw, matcher_, replacement_);
                    if (replaced.count > 0) {
                        values_[text->value].replaced = static_cast<std::int32_t>(replacements_.size());
                        replacements_.push_back(std::move(replaced.text));
                    }
                    return replaced.count;
                }
            }
        }
        if (value.kind != Value::Kind::object && value.kind != Value::Kind::array) return 0;
        std::uint64_t count = 0;
        for (std::uint32_t i = 0; i < value.count; ++i) count += replace_in(entries_[value.first + i].value);
        return count;
    }

    void write(std::string& out, std::uint32_t index) const {
        const Value& value = values_[index];
        switch (value.kind) {
            case Value::Kind::object:
            case Value::Kind::array: {
                const bool object = value.kind == Value::Kind::object;
                out += object ? '{' : '[';
                for (std::uint32_t i = 0; i < value.count; ++i) {
                    if (i > 0) out += ',';
                    const Entry& entry = entries_[value.first + i];
                    if (object) {
                        append_json_string(out, entry.key);
                        out += ':';
                    }
                    write(out, entry.value);
                }
                out += object ? '}' : ']';
                return;
            }
            case Value::Kind::string:
                if (value.replaced >= 0) {
                    append_json_string(out, replacements_[static_cast<std::size_t>(value.replaced)]);
                } else if (!value.escaped) {
                    // The reader took no quotation mark, backslash or control character unescaped,
                    // and the file is UTF-8: the text is already in the written form.
                    out += '"';
                    out += value.raw;
                    out += '"';
                } else {
                    append_json_string(out, decoded(value.raw));
                }
                return;
            case Value::Kind::number: write_number(out, value.raw); return;
            case Value::Kind::literal: out += value.raw; return;
        }
    }

    // A whole number that fits 64 bits is written as it stands ("-0" as 0); any other number by
    // its value, as the program writes fractional numbers.
    static void write_number(std::string& out, std::string_view raw) {
        if (raw.find_first_of(".eE") == std::string_view::npos) {
            if (raw == "-0") {
                out += '0';
                return;
            }
            bool fits;
            if (raw.front() == '-') {
                std::int64_t whole = 0;
                fits = std::from_chars(raw.data(), raw.data() + raw.size(), whole).ec == std::errc();
            } else {
                std::uint64_t whole = 0;
                fits = std::from_chars(raw.data(), raw.data() + raw.size(), whole).ec == std::errc();
            }
            if (fits) {
                out += raw;
                return;
            }
        }
        append_json_number(out, std::strtod(std::string(raw).c_str(), nullptr));
    }
};

}  // namespace

RewrittenDocument rewrite_document(std::string_view document_text, const TextMatcher& matcher,
                                 std::string_view replacement) {
    thread_local RewriteLists lists;
    return Rewriter(document_text, matcher, replacement, lists).run();
}

}  // namespace penmar
