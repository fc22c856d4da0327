/*
 * Turns nlohmann JSON values into text by one recursive walk that appends to a single string, so
 * nested values need no strings of their own to be joined. The compact, sorted and pretty forms
 * share that walk and differ in the starting indent and in the JSON type handed in. A 32-bit float
 * travels through the tree as a tagged binary value, packed at the end of the code and unpacked
 * during the walk. Strings and numbers can also be appended on their own, under the same rules as
 * inside a document.
 */
#include "lib/json_text.hpp"

#include "lib/utf8.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace penmar {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The binary subtype that marks a 32-bit float; no parsed document holds binary values at all.
constexpr std::uint8_t float32_subtype = 32;

// Copies unchanged stretches in one go and breaks them only where something must be replaced. For
// a"b the quote at index 1 flushes a, appends the escaped quote and sets `run` to 2; the last
// flush then copies b.
void append_string_value(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    // Leaves `run` where it is, so after a replacement `run` must be moved past the replaced
    // bytes, or the next flush would copy them as well.
    auto flush = [&] { out.append(text.data() + run, i - run); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t consumed = 0;
            // A valid sequence stays in the current run and is copied as it is. Length 0 means
            // malformed bytes: `consumed` says how many of them the one replacement character
            // stands for.
            if (const std::size_t length = utf8_sequence_length(text.substr(i), consumed)) {
                i += length;
                continue;
            }
            flush();
            out += replacement_character;
            i += consumed;
            run = i;
            continue;
        }
        flush();
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
        }
        ++i;
        run = i;
    }
    flush();
    out += '"';
}

void append_float(std::string& out, double value) {
    // JSON has no form for these; they read back as null, which is what other writers make of them.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += format_float(value);
}

void append_float32(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += format_float32(value);
}

// A binary value is written only as the 32-bit float it carries; anything else binary is null.
template <typename Binary>
void append_binary(std::string& out, const Binary& binary) {
    // The size check also bounds the copy below to exactly the bytes of one float.
    if (!binary.has_subtype() || binary.subtype() != float32_subtype || binary.size() != sizeof(float)) {
        out += "null";
        return;
    }
    float value = 0;
    std::memcpy(&value, binary.data(), sizeof value);
    append_float32(out, value);
}

void append_indent(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent), ' '); }

// `indent` < 0 writes the compact form; otherwise the value's own lines start at `indent` spaces.
template <typename Json>
void append_value(std::string& out, const Json& value, int indent) {
    const bool pretty = indent >= 0;
    switch (value.type()) {
        case nlohmann::detail::value_t::object:
        case nlohmann::detail::value_t::array: {
            const bool object = value.is_object();
            // Returns before any line break is written; otherwise an empty list in the pretty form
            // would be spread over several lines.
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? '{' : '[';
            if (pretty) out += '\n';
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first) out += pretty ? ",\n" : ",";
                first = false;
                if (pretty) append_indent(out, indent + 2);
                // Only a record's iterator has a key; asking a list's iterator for one throws.
                if (object) {
                    append_string_value(out, member.key());
                    out += pretty ? ": " : ":";
                }
                // The compact form passes -1 down, so it holds at every depth. In the pretty form
                // {"a":[1]} puts "a" at 2 spaces, 1 at 4 and the closing bracket of the list back
                // at 2.
                append_value(out, member.value(), pretty ? indent + 2 : -1);
            }
            if (pretty) {
                out += '\n';
                append_indent(out, indent);
            }
            out += object ? '}' : ']';
            return;
        }
        case nlohmann::detail::value_t::string: append_string_value(out, value.template get_ref<const std::string&>()); return;
        case nlohmann::detail::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
        case nlohmann::detail::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
        // Kept apart from the signed case so that values above the signed 64-bit maximum, such as
        // 18446744073709551615, are written exactly.
        case nlohmann::detail::value_t::number_unsigned:
            out += std::to_string(value.template get<std::uint64_t>());
            return;
        case nlohmann::detail::value_t::number_float: append_float(out, value.template get<double>()); return;
        case nlohmann::detail::value_t::binary: append_binary(out, value.get_binary()); return;
        default: out += "null"; return;  // null, and the discarded value no document holds
    }
}

template <typename Json>
std::string json_text(const Json& value, int indent) {
    std::string out;
    append_value(out, value, indent);
    return out;
}

}  // namespace

std::string compact_json_text(const ordered_json& value) { return json_text(value, -1); }

std::string pretty_json_text(const ordered_json& value) { return json_text(value, 0); }

// The sorting comes from the parameter's type: nlohmann::json keeps its keys in order, while
// ordered_json keeps them as inserted.
std::string compact_sorted_json_text(const nlohmann::json& value) { return json_text(value, -1); }

void append_json_string(std::string& out, std::string_view text) { append_string_value(out, text); }

void append_json_number(std::string& out, double value) { append_float(out, value); }

void append_json_float32(std::string& out, float value) { append_float32(out, value); }

// A JSON number here is held as a double, so the float's own bytes are stored instead, in the
// machine's byte order, which `append_binary` reads back the same way.
ordered_json float32_json(float value) {
    ordered_json::binary_t::container_type bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return ordered_json::binary(std::move(bytes), float32_subtype);
}

}  // namespace penmar
