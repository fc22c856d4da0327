/*
 * Runs six threads of commands against one project and then checks that no change was lost. The
 * four writers touch different things (the text of the first chapter, the summary and the title of
 * the second, and the chapter list), so the last value each one wrote is known in advance although
 * the interleaving is not. Two reading threads check along the way that each answer parses and
 * still holds the project. The final checks are made after all threads have been joined.
 */
#include "store_calls.hpp"

#include <atomic>
#include <thread>

namespace penmar::testing {
namespace {

// Many writers and readers on one project at once, through the real dispatcher. Every command reads
// meta.json, changes its copy and writes it back, so without the per-project lane some of these
// changes would be lost. Each thread waits for its own answers, so its last change is the one that
// must be on disk at the end.
TEST(StoreConcurrency, EveryChangeSurvivesAndEveryReadParses) {
    TempHome home;
    const auto created = call("create_project", {{"title", "Race"}, {"genre", ""}});
    const std::string project = created.at("id");
    const std::string chapter_a = created.at("chapters").at(0).at("id");
    const std::string chapter_b = call("create_chapter", {{"projectId", project}, {"title", "B"}}).at("id");

    constexpr int rounds = 40;
    constexpr int new_chapters = 15;
    std::atomic<int> failures{0};
    // Failures are recorded and counted instead of ending the test, since the other threads are
    // still running. The caller then gets a null value, which the readers below test for before
    // they look inside.
    auto expect_ok = [&](const std::string& name, const ordered_json& args) {
        const auto answer = run_command(name, compact_json_text(args));
        if (!answer) {
            ++failures;
            ADD_FAILURE() << name << ": " << answer.error();
            return ordered_json();
        }
        const auto parsed = parse_json(*answer);
        if (!parsed) {
            ++failures;
            ADD_FAILURE() << name << " answered " << *answer;
            return ordered_json();
        }
        return parsed->value;
    };
    // The round number is part of the text, so the document on disk shows which save came last.
    auto document = [](int i) {
        return R"({"root":{"children":[{"children":[{"type":"text","text":"save )" + std::to_string(i) +
               R"("}],"type":"paragraph"}],"type":"root"}})";
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
            expect_ok("save_chapter",
                      {{"projectId", project}, {"chapterId", chapter_a}, {"content", document(i)}, {"wordCount", i}});
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
            expect_ok("save_chapter_summary",
                      {{"projectId", project}, {"chapterId", chapter_b}, {"summary", "summary " + std::to_string(i)}});
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i)
            expect_ok("rename_chapter",
                      {{"projectId", project}, {"chapterId", chapter_b}, {"title", "title " + std::to_string(i)}});
    });
    threads.emplace_back([&] {
        for (int i = 0; i < new_chapters; ++i)
            expect_ok("create_chapter", {{"projectId", project}, {"title", "new " + std::to_string(i)}});
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            const auto meta = expect_ok("open_project", {{"projectId", project}});
            // Both chapters exist before the threads start, so two is the least a reader may see;
            // the upper number depends on how far the creating thread has got.
            if (!meta.is_null() && meta.at("chapters").size() < 2) ADD_FAILURE() << meta.dump();
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            const auto list = expect_ok("list_projects", ordered_json::object());
            // Listing leaves out a project whose meta.json cannot be read, so a half-written file
            // would show up here as an empty list and not as an error.
            if (list.is_array() && list.size() != 1) ADD_FAILURE() << "list lost the project: " << list.dump();
            expect_ok("load_all_chapters", {{"projectId", project}});
            expect_ok("load_chapter", {{"projectId", project}, {"chapterId", chapter_a}});
        }
    });
    // The threads hold references to the locals above, so they must end before the test leaves or
    // reads the final state.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0);

    const auto meta = call("open_project", {{"projectId", project}});
    const auto& chapters = meta.at("chapters");
    // The first chapter, chapter B and the 15 new ones make 17.
    ASSERT_EQ(chapters.size(), 2u + new_chapters) << meta.dump(1);
    // Rounds count from 0, so the last of 40 saves carries 39.
    EXPECT_EQ(chapters.at(0).at("word_count"), rounds - 1);
    EXPECT_EQ(chapters.at(1).at("summary"), "summary " + std::to_string(rounds - 1));
    EXPECT_EQ(chapters.at(1).at("title"), "title " + std::to_string(rounds - 1));
    // Creations that worked from the same old copy would give two chapters the same order; here it
    // has to match the position from 0 to 16.
    for (std::size_t i = 0; i < chapters.size(); ++i) EXPECT_EQ(chapters.at(i).at("order"), i);
    EXPECT_EQ(call("load_chapter", {{"projectId", project}, {"chapterId", chapter_a}}), document(rounds - 1));
    const auto texts = call("load_all_chapters", {{"projectId", project}});
    // Just the first chapter was ever given text. Chapter B and the new chapters are empty and are
    // left out of the answer.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.at(0).at("text"), "save " + std::to_string(rounds - 1));
}

}  // namespace
}  // namespace penmar::testing
