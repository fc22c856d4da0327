/*
 * Carries a command's name and arguments to run_command as compact JSON and hands the answer back
 * as text, as parsed JSON or as an error. The other half reads and writes the store's files
 * without going through a command, so a test can set up a state, run a command and then compare
 * the disk with it. Failures in the value-returning helpers are recorded with EXPECT and followed
 * by a fallback value, since an ASSERT can only be used in a function returning void.
 */
#include "store_calls.hpp"

#include "lib/files.hpp"

#include <algorithm>

namespace penmar::testing {

std::string call_text(const std::string& name, const ordered_json& args) {
    const auto answer = run_command(name, compact_json_text(args));
    return answer ? *answer : "error: " + answer.error();
}

ordered_json call(const std::string& name, const ordered_json& args) {
    const auto answer = run_command(name, compact_json_text(args));
    // The conditional keeps error() from being called on a success; the message is built only when
    // the check fails.
    EXPECT_TRUE(answer) << name << " " << args.dump() << ": " << (answer ? "" : answer.error());
    if (!answer) return nullptr;
    const auto parsed = parse_json(*answer);
    EXPECT_TRUE(parsed) << *answer;
    return parsed ? parsed->value : ordered_json();
}

std::string call_error(const std::string& name, const ordered_json& args) {
    const auto answer = run_command(name, compact_json_text(args));
    EXPECT_FALSE(answer) << name << " " << args.dump() << " answered " << (answer ? *answer : "");
    return answer ? std::string() : answer.error();
}

ProjectMeta StoreTest::stored(const std::string& project_id) const {
    const auto meta = parse_meta(stored_text(project_id));
    EXPECT_TRUE(meta) << meta.error();
    return meta ? *meta : ProjectMeta{};
}

std::string StoreTest::stored_text(const std::string& project_id) const {
    return file_text(project_folder(project_id) / "meta.json");
}

std::string StoreTest::file_text(const std::filesystem::path& path) const {
    const auto bytes = read_file(path);
    EXPECT_TRUE(bytes) << path << ": " << (bytes ? "" : bytes.error().text);
    return bytes ? *bytes : std::string();
}

void StoreTest::put_project(const ProjectMeta& meta) const {
    // The project's folder is named after the record's own id, so that id has to be a usable
    // folder name.
    put_file(project_folder(meta.id) / "meta.json", pretty_json_text(project_meta_json(meta)));
    for (const auto& chapter : meta.chapters) put_file(chapter_file(meta.id, chapter.id), "");
}

void StoreTest::put_file(const std::filesystem::path& path, std::string_view bytes) const {
    // A failed ASSERT leaves just this function. put_project, and the test that called it, carry
    // on with the failure recorded.
    ASSERT_TRUE(create_folders(path.parent_path()));
    ASSERT_TRUE(write_file_atomically(path, bytes));
}

std::vector<std::string> StoreTest::tree() const {
    std::vector<std::string> out;
    std::error_code error;
    // The error_code forms don't throw. An error ends the walk, and the entries gathered up to
    // then are still returned; a home that does not exist gives an empty list.
    for (std::filesystem::recursive_directory_iterator it(home.path(), error), end; !error && it != end;
         it.increment(error))
        out.push_back(std::filesystem::relative(it->path(), home.path()).string());
    // Directory iteration has no fixed order, so two listings can be compared only after sorting.
    std::sort(out.begin(), out.end());
    return out;
}

ProjectMeta project_with(const std::vector<std::string>& chapter_ids) {
    ProjectMeta meta{"p", "Novel", "Fantasy", "100", "100", {}};
    // The size is taken before the new entry is added, so ids {"a", "b"} get the orders 0 and 1
    // and the titles "Title a" and "Title b".
    for (const auto& id : chapter_ids)
        meta.chapters.push_back({id, "Title " + id, static_cast<std::uint32_t>(meta.chapters.size()), 0, "100", "100",
                                 std::nullopt});
    return meta;
}

}  // namespace penmar::testing
