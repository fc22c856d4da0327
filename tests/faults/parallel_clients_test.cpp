// Many clients on one project at once (saves, summaries, renames, reorders, story world merges):
// every command reads a project file, changes its copy and writes it back, so an update is lost
// whenever two of them overlap. Within one host the project's
// lane keeps them apart; across host processes on one data folder the project lock does.
#include "fault_support.hpp"

#include "commands/projects/project_folder.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

namespace penmar::testing {
namespace {

struct Project {
    std::string id;
    std::vector<std::string> chapters;
};

Project make_project(HostProcess& host, std::size_t chapter_count) {
    const auto created = host.call("create_project", {{"title", "Parallel"}, {"genre", ""}});
    EXPECT_TRUE(created.ok) << created.error;
    Project project{created.value.at("id"), {created.value.at("chapters").at(0).at("id")}};
    while (project.chapters.size() < chapter_count) {
        const auto chapter = host.call("create_chapter", {{"projectId", project.id}, {"title", "Chapter"}});
        EXPECT_TRUE(chapter.ok) << chapter.error;
        project.chapters.push_back(chapter.value.at("id"));
    }
    return project;
}

std::string label(std::size_t chapter, int round) { return std::to_string(chapter) + "/" + std::to_string(round); }

// A story world fact per client and round. The names have one width, so that no name contains
// another and every merge adds an entity of its own.
ordered_json merge_args(const Project& project, std::size_t client, int round) {
    char name[32];
    std::snprintf(name, sizeof name, "Figure %02zu-%03d", client, round);
    return {{"projectId", project.id},
            {"newEntities", {{{"entity_type", "character"}, {"name", name}, {"description", label(client, round)}}}},
            {"newRelationships", ordered_json::array()}};
}

// Every merge of every client is in the story world, once.
void expect_every_merge(const ScratchHome& home, const Project& project, std::size_t clients, int rounds) {
    const auto text = file_bytes(home.project(project.id) / "worldbuilding.json");
    ASSERT_TRUE(text);
    const auto world = parse_json(*text);
    ASSERT_TRUE(world) << world.error().text();
    std::multiset<std::string> found;
    for (const auto& entity : world->value.at("entities")) found.insert(entity.at("name").get<std::string>());
    std::multiset<std::string> sent;
    for (std::size_t client = 0; client < clients; ++client)
        for (int round = 0; round < rounds; ++round)
            sent.insert(merge_args(project, client, round).at("newEntities").at(0).at("name").get<std::string>());
    EXPECT_EQ(found, sent) << "a merge was lost or doubled";
}

// The last change of every client is on disk: word count, summary, title and text of its chapter.
void expect_last_changes(const ScratchHome& home, const Project& project, int last_round) {
    const auto text = file_bytes(home.project(project.id) / "meta.json");
    ASSERT_TRUE(text);
    const auto meta = parse_meta(*text);
    ASSERT_TRUE(meta) << meta.error();
    ASSERT_EQ(meta->chapters.size(), project.chapters.size());
    for (std::size_t c = 0; c < project.chapters.size(); ++c) {
        const auto found = std::find_if(meta->chapters.begin(), meta->chapters.end(),
                                        [&](const ChapterMeta& chapter) { return chapter.id == project.chapters[c]; });
        ASSERT_NE(found, meta->chapters.end()) << "chapter " << c << " is gone";
        EXPECT_EQ(found->word_count, static_cast<std::uint32_t>(last_round)) << "chapter " << c;
        EXPECT_EQ(found->summary, "summary " + label(c, last_round)) << "chapter " << c;
        EXPECT_EQ(found->title, "title " + label(c, last_round)) << "chapter " << c;
        EXPECT_EQ(file_bytes(home.chapter_file(project.id, project.chapters[c])),
                  chapter_document("text " + label(c, last_round)));
    }
    expect_project_files_read(home.project(project.id));
}

// Every request of every client is in flight at once, mixed with reads; the host answers in any
// order but applies one project's changes in the order they arrived.
TEST(ParallelClients, ManyCallsInFlightInOneHostLoseNoUpdate) {
    constexpr std::size_t chapter_count = 6;
    constexpr int rounds = 25;
    ScratchHome home;
    HostProcess host(home.path());
    const Project project = make_project(host, chapter_count);
    auto random = fault_random();

    std::vector<std::int64_t> requests;
    std::vector<std::string> last_order = project.chapters;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < chapter_count; ++c) {
            const std::string& chapter = project.chapters[c];
            requests.push_back(host.send("save_chapter", {{"projectId", project.id}, {"chapterId", chapter},
                                                          {"content", chapter_document("text " + label(c, round))},
                                                          {"wordCount", round}}));
            requests.push_back(host.send("save_chapter_summary", {{"projectId", project.id}, {"chapterId", chapter},
                                                                  {"summary", "summary " + label(c, round)}}));
            requests.push_back(host.send("rename_chapter", {{"projectId", project.id}, {"chapterId", chapter},
                                                            {"title", "title " + label(c, round)}}));
            requests.push_back(host.send("merge_worldbuilding", merge_args(project, c, round)));
        }
        std::shuffle(last_order.begin(), last_order.end(), random);
        requests.push_back(host.send("reorder_chapters", {{"projectId", project.id}, {"chapterIds", last_order}}));
        requests.push_back(host.send("open_project", {{"projectId", project.id}}));
        requests.push_back(host.send("load_all_chapters", {{"projectId", project.id}}));
        requests.push_back(host.send("list_projects", ordered_json::object()));
    }
    for (const auto id : requests) {
        const auto answer = host.wait(id);
        EXPECT_TRUE(answer.ok) << "request " << id << ": " << answer.error;
    }
    expect_last_changes(home, project, rounds - 1);
    const auto meta = parse_meta(file_bytes(home.project(project.id) / "meta.json").value_or(""));
    ASSERT_TRUE(meta);
    std::vector<std::string> order;
    for (const auto& chapter : meta->chapters) order.push_back(chapter.id);
    EXPECT_EQ(order, last_order) << "the last reorder decides the order";
    expect_every_merge(home, project, chapter_count, rounds);
    host.finish();
}

// Several host processes share one data folder, each client changing its own chapter one call at a
// time. Nothing inside a host orders them against each other, so this holds only because each
// command holds the project's lock across its read and its write.
TEST(ParallelClients, SeveralHostsOnOneDataFolderLoseNoUpdate) {
    constexpr std::size_t clients = 4;
    constexpr int rounds = 40;
    ScratchHome home;
    Project project;
    {
        HostProcess setup(home.path());
        project = make_project(setup, clients);
        setup.finish();
    }
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (std::size_t c = 0; c < clients; ++c) hosts.push_back(std::make_unique<HostProcess>(home.path()));

    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            HostProcess& host = *hosts[c];
            const std::string& chapter = project.chapters[c];
            for (int round = 0; round < rounds; ++round) {
                const HostAnswer answers[] = {
                    host.call("save_chapter", {{"projectId", project.id}, {"chapterId", chapter},
                                               {"content", chapter_document("text " + label(c, round))},
                                               {"wordCount", round}}),
                    host.call("save_chapter_summary", {{"projectId", project.id}, {"chapterId", chapter},
                                                       {"summary", "summary " + label(c, round)}}),
                    host.call("rename_chapter",
                              {{"projectId", project.id}, {"chapterId", chapter}, {"title", "title " + label(c, round)}}),
                    host.call("merge_worldbuilding", merge_args(project, c, round)),
                    host.call("open_project", {{"projectId", project.id}}),
                };
                for (const auto& answer : answers) EXPECT_TRUE(answer.ok) << answer.error;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto& host : hosts) host->finish();
    expect_last_changes(home, project, rounds - 1);
    expect_every_merge(home, project, clients, rounds);
}

}  // namespace
}  // namespace penmar::testing
