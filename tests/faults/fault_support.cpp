/*
 * Gives the fault tests a random generator that can be replayed from a printed seed, and a check
 * that walks a project folder and parses what it reads there. A file that does not parse is
 * recorded as a failure and the walk goes on, so one call can report several. Temporary files are
 * only counted, and the caller decides whether they matter.
 */
#include "fault_support.hpp"

#include "commands/projects/project_folder.hpp"

#include <cstdlib>

namespace penmar::testing {

std::mt19937_64 fault_random() {
    const char* given = std::getenv("PENMAR_FAULT_SEED");
    // Text that is not a number gives seed 0.
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::cout << "fault seed " << seed << " (set PENMAR_FAULT_SEED to replay)\n";
    return std::mt19937_64(seed);
}

std::size_t expect_project_files_read(const std::filesystem::path& project_folder) {
    std::size_t temporaries = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(project_folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        if (it->is_directory()) continue;
        if (is_temporary_file(path)) {
            ++temporaries;
            continue;
        }
        const auto bytes = file_bytes(path);
        if (!bytes) continue;
        const auto relative = std::filesystem::relative(path, project_folder).string();
        if (relative == "meta.json") {
            const auto meta = parse_meta(*bytes);
            EXPECT_TRUE(meta) << relative << ": " << meta.error();
        } else if (path.extension() == ".lexical") {
            if (bytes->empty()) continue;  // a chapter never saved
            const auto document = parse_json(*bytes);
            EXPECT_TRUE(document) << relative << ": " << document.error().text();
        } else {
            const auto document = parse_json(*bytes);
            EXPECT_TRUE(document) << relative << ": " << document.error().text();
        }
    }
    // An error ends the loop early, so this tells a broken-off walk from a complete one.
    EXPECT_FALSE(error) << project_folder << ": " << error.message();
    return temporaries;
}

}  // namespace penmar::testing
