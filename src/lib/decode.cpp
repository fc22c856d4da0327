/*
 * Reads strings and unsigned integers out of parsed JSON, and words the errors for values that do
 * not fit. The decoders test the JSON type first, so a wrong kind of value is reported as an
 * invalid type and a right kind with unusable content as an invalid value. Both errors carry the
 * position where the value ends.
 */
#include "lib/decode.hpp"

#include "lib/utf8.hpp"

namespace penmar {

std::string DecodeError::text() const {
    return JsonError{description, position}.text();
}

TextPosition JsonNode::end_position() const { return document.span(value).end; }

TextPosition JsonNode::start_position() const { return document.span(value).start; }

namespace {

// Strings are shown quoted with the usual escapes, as a debugging view would show them.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned: as negative chars, those of multi-byte UTF-8 characters
    // would pass the control character test below and be escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe_json_value(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null: return "null";
        case ordered_json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case ordered_json::value_t::string: return "string " + quoted(value.get<std::string>());
        // The JSON parser stores 12 as unsigned and -1 as signed, so each is read through its own
        // type and keeps its full range.
        case ordered_json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case ordered_json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case ordered_json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
        case ordered_json::value_t::array: return "sequence";
        case ordered_json::value_t::object: return "map";
        default: return "unit value";
    }
}

DecodeError invalid_type(const JsonNode& node, std::string_view expected) {
    return {"invalid type: " + describe_json_value(node.value) + ", expected " + std::string(expected), node.end_position()};
}

DecodeError invalid_value(const JsonNode& node, std::string_view expected) {
    return {"invalid value: " + describe_json_value(node.value) + ", expected " + std::string(expected), node.end_position()};
}

std::expected<std::string, DecodeError> decode_text(const JsonNode& node) {
    if (!node.value.is_string()) return std::unexpected(invalid_type(node, "a string"));
    // The type check above must come first, since get_ref throws on a value that is not a string.
    const auto& text = node.value.get_ref<const std::string&>();
    if (!is_valid_utf8(text))
        return std::unexpected(DecodeError{"invalid value: text that is not UTF-8, expected a string", node.end_position()});
    return text;
}

// With the u32 maximum, 4294967295 is accepted, 4294967296 and -1 are invalid values, and 1.5 is
// an invalid type, even though it is a number.
std::expected<std::uint64_t, DecodeError> decode_unsigned(const JsonNode& node, std::uint64_t max, std::string_view name) {
    if (node.value.is_number_unsigned()) {
        const auto value = node.value.get<std::uint64_t>();
        if (value > max) return std::unexpected(invalid_value(node, name));
        return value;
    }
    // This test is also true for unsigned numbers, so it has to follow the branch that returns for
    // them.
    if (node.value.is_number_integer()) return std::unexpected(invalid_value(node, name));  // negative
    return std::unexpected(invalid_type(node, name));
}

}  // namespace penmar
