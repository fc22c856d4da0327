/*
 * Carries a project's story world between its JSON file and the records in memory. Reading goes
 * from a lookup of the path through the file's text to a strict parse and a decode, and a failure
 * at one of these steps comes back as text. Writing builds the whole pretty text first and then
 * hands it to one atomic write. The append helpers share only the output string, and each must
 * leave it where the next one starts, because commas, indentation and line breaks are literal text
 * here.
 */
#include "commands/worldbuilding/world_file.hpp"

#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"
#include "lib/json_text.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace penmar {

std::expected<std::filesystem::path, std::string> worldbuilding_path(std::string_view project_id) {
    auto folder = project_path(project_id);
    if (!folder) return std::unexpected(folder.error());
    return *folder / worldbuilding_file_name;
}

std::expected<WorldbuildingData, std::string> parse_worldbuilding(std::string_view text) {
    // Positions are kept because a decode error is found only after parsing has finished, yet its
    // text still has to name a line and column.
    auto document = parse_json(text, ParseOptions{.track_positions = true, .read_as_stream = true});
    if (!document) return std::unexpected(document.error().text());
    auto data = decode<WorldbuildingData>(JsonNode{document->value, *document});
    if (!data) return std::unexpected(data.error().text());
    return std::move(*data);
}

std::expected<WorldbuildingData, std::string> read_worldbuilding(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a file that is not there reads as an empty world. Any other failure to look it up is
        // reported, so that a merge never writes a nearly empty world over one it could not read.
        if (errno == ENOENT || errno == ENOTDIR) return WorldbuildingData{};
        return std::unexpected(os_error_text(errno));
    }
    // If the file disappears after the lookup, the failed read is reported as an error and is not
    // taken for an empty world.
    auto text = read_text_file(path);
    if (!text) return std::unexpected(text.error().text);
    return parse_worldbuilding(*text);
}

namespace {

// The stored form is written straight from the records rather than through a JSON value, which
// would cost a copy of every entity; its strings and numbers come from the program's one writer.

// Writes `"key": ` at the given indentation.
void append_key(std::string& out, int indent, std::string_view key) {
    out.append(static_cast<std::size_t>(indent), ' ');
    append_json_string(out, key);
    out += ": ";
}

// JSON allows no comma after the final member, so exactly the last call for a record passes
// `last`. A member added at the end of a record must take the flag over from the one before it.
void append_text_member(std::string& out, std::string_view key, std::string_view value, bool last = false) {
    append_key(out, 6, key);
    append_json_string(out, value);
    out += last ? "\n" : ",\n";
}

void append_number_member(std::string& out, std::string_view key, double value, bool last = false) {
    append_key(out, 6, key);
    append_json_number(out, value);
    out += last ? "\n" : ",\n";
}

// Writes `"key": [ ... ]` with each element as an object at indentation 4; "[]" when empty.
template <typename Record, typename WriteMembers>
void append_list(std::string& out, std::string_view key, const std::vector<Record>& records, WriteMembers write_members,
                 bool last) {
    append_key(out, 2, key);
    if (records.empty()) {
        // An empty list closes on the line of its key, so the indentation before the closing
        // bracket belongs to the other branch alone.
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            out += "    {\n";
            // The callback must end its last member with a line break and no comma, since the
            // indented closing brace is appended directly after it.
            write_members(records[i]);
            // With two records the first closes with "}," and the second with "}". Writing `i + 1`
            // on the left avoids subtracting from an unsigned size.
            out += i + 1 < records.size() ? "    },\n" : "    }\n";
        }
        out += "  ]";
    }
    out += last ? "\n" : ",\n";
}

}  // namespace

// The order of the calls is the order of the keys in the file, and `worldbuilding_json` repeats it
// by hand, so a new member belongs in both. A world with no records gives four lines: the opening
// brace, "entities" with "[]" and a comma, "relationships" with "[]", and the closing brace.
std::string pretty_worldbuilding_text(const WorldbuildingData& data) {
    std::string out = "{\n";
    append_list(out, "entities", data.entities, [&](const WbEntity& entity) {
        append_text_member(out, "id", entity.id);
        append_text_member(out, "entity_type", entity.entity_type);
        append_text_member(out, "name", entity.name);
        append_text_member(out, "description", entity.description);
        append_number_member(out, "x", entity.x);
        append_number_member(out, "y", entity.y, true);
    }, false);
    append_list(out, "relationships", data.relationships, [&](const WbRelationship& relationship) {
        append_text_member(out, "id", relationship.id);
        append_text_member(out, "source", relationship.source);
        append_text_member(out, "target", relationship.target);
        append_text_member(out, "label", relationship.label, true);
    }, true);
    out += "}";
    return out;
}

std::expected<void, std::string> write_worldbuilding(const std::filesystem::path& path, const WorldbuildingData& data) {
    return write_file_atomically(path, pretty_worldbuilding_text(data));
}

// Members appear in the answer in the order they are listed here. The strings are copied, so
// `data` stays whole for a later write.
ordered_json worldbuilding_json(const WorldbuildingData& data) {
    ordered_json entities = ordered_json::array();
    for (const auto& entity : data.entities)
        entities.push_back(ordered_json{{"id", entity.id},
                                        {"entity_type", entity.entity_type},
                                        {"name", entity.name},
                                        {"description", entity.description},
                                        {"x", entity.x},
                                        {"y", entity.y}});
    ordered_json relationships = ordered_json::array();
    for (const auto& relationship : data.relationships)
        relationships.push_back(ordered_json{{"id", relationship.id},
                                             {"source", relationship.source},
                                             {"target", relationship.target},
                                             {"label", relationship.label}});
    // The finished arrays are moved in, which spares a second copy of every record.
    return ordered_json{{"entities", std::move(entities)}, {"relationships", std::move(relationships)}};
}

}  // namespace penmar
