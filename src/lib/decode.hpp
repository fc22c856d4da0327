// Typed decoding of JSON values into the program's records, with the texts the writer sees:
// "invalid type: null, expected a string", "missing field `author`", "duplicate field `id`", ...
// Used for command arguments and for the records the program reads from its own files.
#pragma once

#include "lib/strict_json.hpp"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace penmar {

struct DecodeError {
    std::string description;
    TextPosition position;  // where a file reader reports it; zero when positions were not tracked
    std::string text() const;  // "<description> at line L column C"
};

// One value inside a parsed document, with the document, which knows its position and whether its
// key was given twice.
struct JsonNode {
    const ordered_json& value;
    const JsonDocument& document;

    JsonNode element(std::size_t index) const { return {value.at(index), document}; }
    TextPosition end_position() const;
    TextPosition start_position() const;
};

// "null", "string \"12\"", "integer `-1`", "floating point `1.5`", "boolean `true`", "sequence", "map".
std::string describe_json_value(const ordered_json& value);

DecodeError invalid_type(const JsonNode& node, std::string_view expected);
DecodeError invalid_value(const JsonNode& node, std::string_view expected);

template <typename T>
struct Decoder;

template <typename T>
std::expected<T, DecodeError> decode(const JsonNode& node) {
    return Decoder<T>::decode(node);
}

// A text must be UTF-8. The program's files hold nothing else, so a text that is not would be
// written into a file that can no longer be read back; it is refused before anything is written.
std::expected<std::string, DecodeError> decode_text(const JsonNode& node);

template <>
struct Decoder<std::string> {
    static std::expected<std::string, DecodeError> decode(const JsonNode& node) { return decode_text(node); }
};

template <>
struct Decoder<bool> {
    static std::expected<bool, DecodeError> decode(const JsonNode& node) {
        if (!node.value.is_boolean()) return std::unexpected(invalid_type(node, "a boolean"));
        return node.value.get<bool>();
    }
};

template <>
struct Decoder<double> {
    static std::expected<double, DecodeError> decode(const JsonNode& node) {
        if (!node.value.is_number()) return std::unexpected(invalid_type(node, "f64"));
        return node.value.get<double>();
    }
};

std::expected<std::uint64_t, DecodeError> decode_unsigned(const JsonNode& node, std::uint64_t max, std::string_view name);

template <>
struct Decoder<std::uint32_t> {
    static std::expected<std::uint32_t, DecodeError> decode(const JsonNode& node) {
        const auto value = decode_unsigned(node, std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!value) return std::unexpected(value.error());
        return static_cast<std::uint32_t>(*value);
    }
};

template <>
struct Decoder<std::uint64_t> {
    static std::expected<std::uint64_t, DecodeError> decode(const JsonNode& node) {
        return decode_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "u64");
    }
};

template <typename T>
struct Decoder<std::vector<T>> {
    static std::expected<std::vector<T>, DecodeError> decode(const JsonNode& node) {
        if (!node.value.is_array()) return std::unexpected(invalid_type(node, "a sequence"));
        std::vector<T> out;
        out.reserve(node.value.size());
        for (std::size_t i = 0; i < node.value.size(); ++i) {
            auto element = Decoder<T>::decode(node.element(i));
            if (!element) return std::unexpected(element.error());
            out.push_back(std::move(*element));
        }
        return out;
    }
};

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// An optional field may be left out or given as null; both read as absent.
template <typename T>
struct Decoder<std::optional<T>> {
    static std::expected<std::optional<T>, DecodeError> decode(const JsonNode& node) {
        if (node.value.is_null()) return std::optional<T>{};
        auto value = Decoder<T>::decode(node);
        if (!value) return std::unexpected(value.error());
        return std::optional<T>(std::move(*value));
    }
};

// A field of a record: its JSON name and the member it fills.
template <typename Record, typename Member>
struct Field {
    std::string_view name;
    Member Record::*member;
};

// Decodes a record given as an object (every field required unless it is optional, unknown keys ignored, a key given
// twice refused) or as an array of its field values in field order.
template <typename Record, typename... Members>
std::expected<Record, DecodeError> decode_record(const JsonNode& node, std::string_view record_name,
                                                 Field<Record, Members>... fields) {
    constexpr std::size_t field_count = sizeof...(Members);
    const std::string expected_name = "struct " + std::string(record_name);
    Record record{};
    std::optional<DecodeError> error;

    if (node.value.is_array()) {
        const std::size_t length = node.value.size();
        std::size_t index = 0;
        auto decode_element = [&](auto field) {
            if (error) return;
            using Member = std::remove_reference_t<decltype(record.*(field.member))>;
            if (index >= length && is_optional_v<Member>) return;
            if (index >= length) {
                error = DecodeError{"invalid length " + std::to_string(index) + ", expected " + expected_name + " with " +
                                        std::to_string(field_count) + (field_count == 1 ? " element" : " elements"),
                                    node.end_position()};
                return;
            }
            auto value = Decoder<Member>::decode(node.element(index++));
            if (!value) error = value.error();
            else record.*(field.member) = std::move(*value);
        };
        (decode_element(fields), ...);
        if (!error && length > field_count) {
            if (node.document.read_as_stream)
                error = DecodeError{"trailing characters", node.element(field_count).start_position()};
            else
                error = DecodeError{"invalid length " + std::to_string(length) + ", expected fewer elements in array",
                                    node.end_position()};
        }
        if (error) return std::unexpected(*error);
        return record;
    }
    if (!node.value.is_object()) return std::unexpected(invalid_type(node, expected_name));

    bool seen[field_count] = {};
    for (const auto& [key, value] : node.value.items()) {
        std::size_t index = 0;
        auto decode_member = [&](auto field) {
            const std::size_t field_index = index++;
            if (error || field.name != key) return;
            const JsonNode member{value, node.document};
            using Member = std::remove_reference_t<decltype(record.*(field.member))>;
            auto decoded = Decoder<Member>::decode(member);
            if (!decoded) {
                error = decoded.error();
                return;
            }
            record.*(field.member) = std::move(*decoded);
            seen[field_index] = true;
            if (const auto repeated = node.document.repeated_key(value))
                error = DecodeError{"duplicate field `" + std::string(field.name) + "`", *repeated};
        };
        (decode_member(fields), ...);
        if (error) return std::unexpected(*error);
    }
    std::size_t index = 0;
    auto check_present = [&](auto field) {
        using Member = std::remove_reference_t<decltype(record.*(field.member))>;
        if (!error && !seen[index] && !is_optional_v<Member>) error = DecodeError{"missing field `" + std::string(field.name) + "`", node.end_position()};
        ++index;
    };
    (check_present(fields), ...);
    if (error) return std::unexpected(*error);
    return record;
}

}  // namespace penmar
