// A full disk, and a file-size limit, under a running host: every write that does not fit (saves,
// renames, records, story world, global replace, export) fails with the system's own words, the
// files it would have replaced stay whole, no temporary file or half-written export is left
// behind, and once there is room again the same save and export succeed.
#include "fault_support.hpp"

#include "commands/projects/project_folder.hpp"

#include <sys/mount.h>

#include <cstring>
#include <fstream>

namespace penmar::testing {
namespace {

// A small tmpfs mounted for one test and its home inside it.
class SmallDisk {
public:
    // mkdtemp rewrites the X's in `pattern` in place, so `point_` is taken from it only
    // afterwards. Failing to make the folder throws, but a refused mount only leaves the reason in
    // `refusal_`, because mounting needs rights the machine may not give and the test then skips.
    // For 1024 * 1024 bytes the options read "size=1048576,mode=0700".
    explicit SmallDisk(std::size_t bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "penmar-disk-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        point_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
        else refusal_ = std::strerror(errno);
    }
    // The unmount comes first: a mount point cannot be removed while something is mounted on it.
    // MNT_DETACH takes the mount out of the tree even if a file on it is still open, where a plain
    // unmount would fail as busy. Errors from the removal are dropped, since a destructor must not
    // throw.
    ~SmallDisk() {
        if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(point_, ignored);
    }
    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    const std::filesystem::path& path() const { return point_; }

    // Takes every free block with one file, which `make_room` removes again.
    void fill() {
        std::ofstream filler(point_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        // The stream turns false at the first block the disk refuses, which ends the loop.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
        // The last block may have gone in part; byte by byte takes what is left.
        filler.clear();
        // Without the flush, put would only fill the stream's buffer and the loop would run on
        // past the point where the disk is full. The clear above is needed because a failed stream
        // refuses further output.
        while (filler.put('x') && filler.flush()) {
        }
    }
    // The blocks come free at once because `fill` closed its stream when it returned.
    void make_room() { std::filesystem::remove(point_ / "filler"); }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
    std::string refusal_;
};

// Searches the whole tree, so a leftover beside an export counts as much as one in the project
// folder. A missing folder throws here instead of passing as empty.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (is_temporary_file(entry.path())) found.push_back(entry.path().string());
    return found;
}

struct Project {
    std::string id;
    std::string chapter;
    std::string document;  // the chapter as saved before the disk filled up
};

// Writes the known contents that `expect_untouched` later compares, so the values here and there
// must change together. It has to run while there is still room. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
Project make_project(HostProcess& host) {
    const auto created = host.call("create_project", {{"title", "Full"}, {"genre", ""}});
    EXPECT_TRUE(created.ok) << created.error;
    Project project{created.value.at("id"), created.value.at("chapters").at(0).at("id"), chapter_document("before")};
    const auto saved = host.call("save_chapter", {{"projectId", project.id}, {"chapterId", project.chapter},
                                                  {"content", project.document}, {"wordCount", 1}});
    EXPECT_TRUE(saved.ok) << saved.error;
    const auto summary = host.call("save_chapter_summary",
                                   {{"projectId", project.id}, {"chapterId", project.chapter}, {"summary", "kept"}});
    EXPECT_TRUE(summary.ok) << summary.error;
    const auto prefs = host.call("save_preferences", {{"projectId", project.id}, {"prefsJson", "{\"kept\":true}"}});
    EXPECT_TRUE(prefs.ok) << prefs.error;
    return project;
}

// Every command that writes, each with arguments that need more room than there is.
std::vector<std::pair<std::string, ordered_json>> writes(const Project& project, const std::string& big_document) {
    // The entries run in turn against the same project, and each relies on the ones before it
    // having changed nothing. Reordering and saving an empty story world carry little data, so
    // they fail only when no block is free. The replace searches for "before", the text
    // `make_project` saved; without a match there would be nothing to write.
    return {
        {"save_chapter",
         {{"projectId", project.id}, {"chapterId", project.chapter}, {"content", big_document}, {"wordCount", 2}}},
        {"rename_project", {{"projectId", project.id}, {"title", std::string(8192, 't')}}},
        {"rename_chapter", {{"projectId", project.id}, {"chapterId", project.chapter}, {"title", std::string(8192, 't')}}},
        {"save_chapter_summary",
         {{"projectId", project.id}, {"chapterId", project.chapter}, {"summary", std::string(8192, 's')}}},
        {"reorder_chapters", {{"projectId", project.id}, {"chapterIds", {project.chapter}}}},
        {"save_preferences", {{"projectId", project.id}, {"prefsJson", "{\"big\":\"" + std::string(200000, 'p') + "\"}"}}},
        {"create_chapter", {{"projectId", project.id}, {"title", std::string(200000, 'n')}}},
        {"create_project", {{"title", std::string(200000, 'n')}, {"genre", ""}}},
        {"global_replace", {{"projectId", project.id}, {"find", "before"}, {"replace", std::string(4096, 'r')},
                            {"caseSensitive", true}}},
        {"merge_worldbuilding",
         {{"projectId", project.id},
          {"newEntities", {{{"entity_type", "character"}, {"name", "Mara"}, {"description", std::string(8192, 'd')}}}},
          {"newRelationships", ordered_json::array()}}},
        {"save_worldbuilding",
         {{"projectId", project.id}, {"data", {{"entities", ordered_json::array()}, {"relationships", ordered_json::array()}}}}},
        {"export_project", {{"opts", {{"project_id", project.id}, {"chapter_ids", ordered_json::array()}, {"title", "Full"},
                                      {"format", "epub"}, {"author", "A. Writer"}}}}},
        {"export_project", {{"opts", {{"project_id", project.id}, {"chapter_ids", ordered_json::array()}, {"title", "Full"},
                                      {"format", "docx"}, {"author", "A. Writer"}}}}},
        {"export_project", {{"opts", {{"project_id", project.id}, {"chapter_ids", ordered_json::array()}, {"title", "Full"},
                                      {"format", "pdf"}, {"author", "A. Writer"}}}}},
    };
}

// Every file under `folder` that is not a temporary one, for "no half-written export" checks.
std::vector<std::string> files_under(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // Passing `error` makes a missing folder end the loop at once with an empty list. The check
    // for exports needs that, as the exports folder may not exist yet.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) found.push_back(std::filesystem::relative(it->path(), folder).string());
    return found;
}

// Compares bytes, not parsed values, so even a rewrite with the same meaning shows up. A file that
// has vanished fails too, since it yields no bytes to compare.
void expect_untouched(const ScratchHome& home, const Project& project, const std::string& meta_before) {
    EXPECT_EQ(file_bytes(home.chapter_file(project.id, project.chapter)), project.document);
    // `make_project` never saves a story world, so a file here could only come from a failed merge
    // or save.
    EXPECT_FALSE(std::filesystem::exists(home.project(project.id) / "worldbuilding.json"));
    EXPECT_EQ(files_under(home.path() / "Penmar Exports"), std::vector<std::string>{}) << "an export was left behind";
    EXPECT_EQ(file_bytes(home.project(project.id) / "meta.json"), meta_before);
    EXPECT_EQ(file_bytes(home.project(project.id) / "preferences.json"), "{\"kept\":true}");
    EXPECT_EQ(temporary_files(home.path()), std::vector<std::string>{});
    // A chapter or project that could not be recorded leaves nothing of itself behind.
    EXPECT_EQ(files_under(home.project(project.id) / "chapters"), std::vector<std::string>{project.chapter + ".lexical"});
    // Looks at folder names, not files, so an empty folder left by a failed create_project is
    // caught as well.
    std::vector<std::string> projects;
    for (const auto& entry : std::filesystem::directory_iterator(home.projects())) projects.push_back(entry.path().filename());
    EXPECT_EQ(projects, std::vector<std::string>{project.id});
    expect_project_files_read(home.project(project.id));
}

TEST(DiskFull, WritesFailWithTheSystemTextAndLeaveEveryFileWhole) {
    // Declared before the home and the host, so it is destroyed after both. The skip below must
    // come before anything is filled: without the mount, the path is an ordinary temporary folder
    // and `fill` would use up the machine's own disk.
    SmallDisk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (" << disk.refusal()
                     << "); this case needs root with the right to mount. The file-size limit case still runs.";
    ScratchHome home(disk.path() / "home");
    std::filesystem::create_directories(home.path());
    HostProcess host(home.path());
    const Project project = make_project(host);
    // Taken after the setup and before the disk fills, as the reference for each failed command.
    const auto meta_before = file_bytes(home.project(project.id) / "meta.json");
    ASSERT_TRUE(meta_before);

    disk.fill();
    // The new chapter is 2 MiB against a disk of 1 MiB, so it could not fit even on an empty one.
    for (const auto& [command, args] : writes(project, chapter_document("after", 2 * 1024 * 1024))) {
        SCOPED_TRACE(command);
        const auto answer = host.call(command, args);
        EXPECT_FALSE(answer.ok) << command << " succeeded on a full disk";
        EXPECT_EQ(answer.error, "No space left on device (os error 28)");
        expect_untouched(home, project, *meta_before);
        // Asks the running host as well as the files, so a chapter that it failed to write but
        // still lists would show as a second one.
        const auto opened = host.call("open_project", {{"projectId", project.id}});
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(opened.value.at("chapters").size(), 1u);
    }

    // With room again the same save goes through.
    disk.make_room();
    // 64 KiB fits easily in the 1 MiB disk once the filler is gone.
    const std::string document = chapter_document("after", 64 * 1024);
    const auto saved = host.call("save_chapter", {{"projectId", project.id}, {"chapterId", project.chapter},
                                                  {"content", document}, {"wordCount", 2}});
    EXPECT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(file_bytes(home.chapter_file(project.id, project.chapter)), document);
    const auto exported = host.call("export_project", {{"opts", {{"project_id", project.id}, {"chapter_ids", ordered_json::array()},
                                                                 {"title", "Full"}, {"format", "epub"}, {"author", "A. Writer"}}}});
    EXPECT_TRUE(exported.ok) << exported.error;
    // The single name also shows that none of the failed exports left a file.
    EXPECT_EQ(files_under(home.path() / "Penmar Exports"), std::vector<std::string>{"Full.epub"});
    host.finish();
}

TEST(FileSizeLimit, ABigSaveFailsWithTheSystemTextAndThePreviousChapterStays) {
    ScratchHome home;
    // The limit applies to each file, not to their sum, so the small files of the setup pass. It
    // needs no mount and so no special rights.
    HostProcess host(home.path(), {.file_size_limit = 64 * 1024});
    const Project project = make_project(host);
    const auto meta_before = file_bytes(home.project(project.id) / "meta.json");
    ASSERT_TRUE(meta_before);

    // Against a limit of 65,536 bytes, the 256 KiB chapter and the 200,000-byte titles and
    // preferences are too big, while values of 8,192 bytes fit and their commands would succeed.
    for (const auto& [command, args] : writes(project, chapter_document("after", 256 * 1024))) {
        // Only these write more than the limit.
        if (command != "save_chapter" && command != "save_preferences" && command != "create_chapter" &&
            command != "create_project")
            continue;
        SCOPED_TRACE(command);
        const auto answer = host.call(command, args);
        EXPECT_FALSE(answer.ok) << command << " wrote past the file-size limit";
        // Going over such a limit also raises SIGXFSZ, which by default ends the process, so
        // getting an answer at all shows that the host outlived it.
        EXPECT_EQ(answer.error, "File too large (os error 27)");
        expect_untouched(home, project, *meta_before);
    }
    // A save that fits still works in the same host.
    const std::string document = chapter_document("after", 16 * 1024);
    // 16 KiB is a quarter of the limit, which stays in force for this save.
    EXPECT_TRUE(host.call("save_chapter", {{"projectId", project.id}, {"chapterId", project.chapter},
                                           {"content", document}, {"wordCount", 2}})
                    .ok);
    EXPECT_EQ(file_bytes(home.chapter_file(project.id, project.chapter)), document);
    host.finish();
}

}  // namespace
}  // namespace penmar::testing
