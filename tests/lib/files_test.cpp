/*
 * Checks reading, atomic replacement, batches, folder creation and file modes against a real file
 * system in a temporary home. Error cases compare the system's message text, and several tests
 * count directory entries to show that no temporary file is left. Two tests fork a child that
 * rewrites files without pause, kill it at varying moments, and then read the files to see that
 * each is whole. The mode tests set the umask for a limited scope and compare permission bits.
 */
#include "lib/files.hpp"
#include "support/file_modes.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using penmar::testing::mode_of;
using penmar::testing::ScopedUmask;

// The number is kept beside the text, so a caller can tell a missing file from other failures
// without parsing the message.
TEST(Files, ReadErrorsAreTheSystemsTextWithoutThePath) {
    penmar::testing::TempHome home;
    const auto missing = penmar::read_text_file(home.path() / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().os_error, ENOENT);

    // On Linux a folder can be opened for reading and fails only when it is read, so a check of
    // the open alone would not give this error.
    const auto folder = penmar::read_text_file(home.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

// C3 opens a two-byte sequence and 28 is a plain "(", which can't continue it. The write takes the
// bytes as they are; the check belongs to the text read.
TEST(Files, TextReadsRefuseInvalidUtf8) {
    penmar::testing::TempHome home;
    const auto file = home.path() / "bad.json";
    ASSERT_TRUE(penmar::write_file_atomically(file, "{\"a\":\"\xC3\x28\"}"));
    const auto read = penmar::read_text_file(file);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, "stream did not contain valid UTF-8");
    EXPECT_TRUE(penmar::read_file(file));  // the bytes themselves are readable
}

// The content grows and then becomes empty, so bytes left over from an earlier write would show in
// the last read. One directory entry means that only the target remains.
TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    penmar::testing::TempHome home;
    const auto file = home.path() / "meta.json";
    ASSERT_TRUE(penmar::write_file_atomically(file, "first"));
    ASSERT_TRUE(penmar::write_file_atomically(file, "second, longer"));
    ASSERT_TRUE(penmar::write_file_atomically(file, ""));
    EXPECT_EQ(*penmar::read_text_file(file), "");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// A write doesn't create the missing parent folder, and it doesn't replace a folder that has the
// target's name.
TEST(Files, AtomicWriteFailsCleanlyWhereItCannotWrite) {
    penmar::testing::TempHome home;
    const auto missing_folder = penmar::write_file_atomically(home.path() / "no" / "file", "x");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), "No such file or directory (os error 2)");

    fs::create_directory(home.path() / "folder.lexical");
    const auto over_folder = penmar::write_file_atomically(home.path() / "folder.lexical", "x");
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(home.path() / "folder.lexical"));
}

// A process killed at any moment while it rewrites a file leaves the old content or the new one.
TEST(Files, AKilledWriterNeverLeavesATornFile) {
    penmar::testing::TempHome home;
    const auto file = home.path() / "chapter.lexical";
    // 4 MiB, so that a write takes long enough for the kill to have a fair chance of landing
    // inside it.
    const std::size_t size = 4 << 20;
    // Every version is one letter repeated to the same length, so a torn file shows either as a
    // wrong size or as two different letters.
    auto content = [&](char c) { return std::string(size, c); };
    ASSERT_TRUE(penmar::write_file_atomically(file, content('a')));
    // A fixed seed repeats the same series of delays in every run.
    std::mt19937 random{7};
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child cycles from b to z until it is killed; a is only the starting content. It
            // leaves by _exit on failure, so it doesn't return into the test runner or remove the
            // parent's temporary home.
            for (char c = 'b';; c = c == 'z' ? 'b' : static_cast<char>(c + 1))
                if (!penmar::write_file_atomically(file, content(c))) _exit(1);
        }
        // Between 5 and 64 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        kill(child, SIGKILL);
        int status = 0;
        // Once the child has been waited for it can no longer write, so the read below sees a
        // settled file.
        waitpid(child, &status, 0);
        const auto read = penmar::read_text_file(file);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), size) << "round " << round;
        // Any letter is acceptable as long as the whole file consists of it; the size check above
        // ensures that there is a first character.
        EXPECT_EQ(read->find_first_not_of(read->front()), std::string::npos) << "round " << round;
    }
}

// A batch is written and flushed whole before any target changes: a write that fails changes no
// target, and a rename that fails stops the batch where it is. No temporary file stays either way.
TEST(Files, ABatchChangesNoTargetWhenAWriteFailsAndStopsAtAFailedRename) {
    penmar::testing::TempHome home;
    const auto a = home.path() / "a.lexical";
    const auto b = home.path() / "b.lexical";
    const auto c = home.path() / "c.lexical";
    for (const auto& path : {a, b, c}) ASSERT_TRUE(penmar::write_file_atomically(path, "old"));
    // An unreadable file becomes a marker text, so the comparison fails with a visible value.
    auto bytes = [](const fs::path& path) { return penmar::read_file(path).value_or("<missing>"); };
    auto entries = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home.path())) ++count;
        return count;
    };

    // The second target's folder doesn't exist. a comes before it and must still be old, which
    // shows that no rename starts until all the writes have succeeded.
    const penmar::FileReplacement cannot_write[] = {{a, "new"}, {home.path() / "no" / "d.lexical", "new"}, {c, "new"}};
    EXPECT_EQ(penmar::replace_files_atomically(cannot_write).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(bytes(a), "old");
    EXPECT_EQ(bytes(c), "old");
    EXPECT_EQ(entries(), 3u);

    fs::create_directory(home.path() / "folder.lexical");
    // A temporary file can be written next to the folder, but renaming it over the folder fails.
    // By then a has been replaced, and c has not been reached. The four entries are the three
    // files and the folder.
    const penmar::FileReplacement cannot_rename[] = {{a, "new"}, {home.path() / "folder.lexical", "new"}, {c, "new"}};
    EXPECT_EQ(penmar::replace_files_atomically(cannot_rename).error(), "Is a directory (os error 21)");
    EXPECT_EQ(bytes(a), "new");
    EXPECT_EQ(bytes(c), "old");
    EXPECT_EQ(entries(), 4u);

    const penmar::FileReplacement all[] = {{a, "newer"}, {b, "newer"}, {c, "newer"}};
    ASSERT_TRUE(penmar::replace_files_atomically(all));
    for (const auto& path : {a, b, c}) EXPECT_EQ(bytes(path), "newer");
    EXPECT_EQ(entries(), 4u);
}

// A process killed at any moment of a batch leaves each file whole: old or new, never torn.
TEST(Files, AKilledBatchLeavesEveryFileWhole) {
    penmar::testing::TempHome home;
    // 1 MiB for each of six files, so one round of the batch writes 6 MiB.
    const std::size_t size = 1 << 20;
    std::vector<fs::path> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(home.path() / ("chapter" + std::to_string(i) + ".lexical"));
    for (const auto& path : paths) ASSERT_TRUE(penmar::write_file_atomically(path, std::string(size, 'a')));
    std::mt19937 random{11};
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (char c = 'b';; c = c == 'z' ? 'b' : static_cast<char>(c + 1)) {
                const std::string content(size, c);
                std::vector<penmar::FileReplacement> batch;
                for (const auto& path : paths) batch.push_back({path, content});
                if (!penmar::replace_files_atomically(batch)) _exit(1);
            }
        }
        // Between 5 and 84 milliseconds, so that kills can fall at different points of a batch.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 80));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Each file is compared with its own first letter only. After a kill some files may be new
        // and others old, because a batch is not atomic as a whole.
        for (const auto& path : paths) {
            const auto read = penmar::read_text_file(path);
            ASSERT_TRUE(read);
            ASSERT_EQ(read->size(), size) << path << " round " << round;
            EXPECT_EQ(read->find_first_not_of(read->front()), std::string::npos) << path << " round " << round;
        }
    }
}

// The last call fails because a plain file stands where a parent folder is needed.
TEST(Files, CreateFoldersMakesEveryParent) {
    penmar::testing::TempHome home;
    ASSERT_TRUE(penmar::create_folders(home.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(home.path() / "a" / "b" / "c"));
    ASSERT_TRUE(penmar::write_file_atomically(home.path() / "file", "x"));
    EXPECT_FALSE(penmar::create_folders(home.path() / "file" / "sub"));
}

// The program's own files and folders are private whatever the umask; exports are made as any
// document is, under the umask.
TEST(Files, ModesAreTheProgramsOwnWhateverTheUmask) {
    // The last mask removes the owner's write bit. A folder requested as 0700 would come out as
    // 0500 under it, and b could not be created inside a.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        penmar::testing::TempHome home;
        // Declared after the home, so the home is created before the mask applies and removed
        // after the old mask is back.
        const ScopedUmask umask(mask);
        ASSERT_TRUE(penmar::create_folders(home.path() / "a" / "b"));
        EXPECT_EQ(mode_of(home.path() / "a"), 0700u);
        EXPECT_EQ(mode_of(home.path() / "a" / "b"), 0700u);
        ASSERT_TRUE(penmar::write_file_atomically(home.path() / "a" / "b" / "meta.json", "{}"));
        EXPECT_EQ(mode_of(home.path() / "a" / "b" / "meta.json"), 0600u);

        if (mask & 0200) continue;  // a document folder the owner cannot write to takes no export
        ASSERT_TRUE(penmar::create_folders(home.path() / "Exports", penmar::FileAccess::document));
        // With mask 022 this is 0755, and with 077 it is 0700; the file below becomes 0644 and
        // 0600.
        EXPECT_EQ(mode_of(home.path() / "Exports"), 0777u & ~mask);
        ASSERT_TRUE(penmar::write_file_atomically(home.path() / "Exports" / "Book.epub", "PK", penmar::FileAccess::document));
        EXPECT_EQ(mode_of(home.path() / "Exports" / "Book.epub"), 0644u & ~mask);
    }
}

// A folder that is already there keeps its mode; a file the program rewrites is a new file and
// private, whatever mode the one it replaces had.
TEST(Files, ExistingFoldersKeepTheirModeAndRewrittenFilesBecomePrivate) {
    penmar::testing::TempHome home;
    const ScopedUmask umask(022);
    fs::create_directory(home.path() / "shared");
    // Set explicitly, so the starting mode doesn't depend on the umask.
    fs::permissions(home.path() / "shared", fs::perms(0755));
    ASSERT_TRUE(penmar::create_folders(home.path() / "shared" / "inner"));
    EXPECT_EQ(mode_of(home.path() / "shared"), 0755u);
    EXPECT_EQ(mode_of(home.path() / "shared" / "inner"), 0700u);

    const auto file = home.path() / "shared" / "meta.json";
    // The unnamed stream is closed at the end of this statement, before the mode is changed and
    // the file replaced.
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(penmar::write_file_atomically(file, "new"));
    EXPECT_EQ(mode_of(file), 0600u);
}

}  // namespace
