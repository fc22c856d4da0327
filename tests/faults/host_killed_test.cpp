// The host is killed with SIGKILL at random moments of a burst of saves, renames, record writes,
// story world merges and global replaces on one project. Whatever the moment, every file of the project must still read, and every field
// must hold a value that was sent for it, never older than the last one the host acknowledged: a
// cut-short write leaves the old file, and an acknowledged write is never lost.
#include "fault_support.hpp"

#include "commands/projects/project_folder.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <thread>

namespace penmar::testing {
namespace {

// Every value one field was given, in the order the host received them. `floor` is the position of
// the oldest value the field may still hold: the last one acknowledged or seen on disk.
struct History {
    std::vector<std::string> sent;
    std::size_t floor = 0;

    std::size_t add(std::string value) {
        sent.push_back(std::move(value));
        return sent.size() - 1;
    }

    // Checks that `value` is a value sent at or after the floor, and moves the floor to it (what is
    // on disk now is the old value of the next round).
    void expect_holds(const std::string& value, const std::string& what) {
        const auto found = std::find(sent.begin() + static_cast<std::ptrdiff_t>(floor), sent.end(), value);
        if (found == sent.end()) {
            const bool older = std::find(sent.begin(), sent.end(), value) != sent.end();
            ADD_FAILURE() << what << (older ? " went back to a value older than an acknowledged one: "
                                            : " holds a value that was never sent: ")
                          << value.substr(0, 120);
            return;
        }
        floor = static_cast<std::size_t>(found - sent.begin());
        // What is on disk now is what the next round's commands start from.
        sent.push_back(*found);
        floor = sent.size() - 1;
    }

    const std::string& latest() const { return sent.back(); }
};

// A chapter as global replace writes it back when `find` occurs in it (case-sensitive): compact
// JSON with every object's keys in sorted order, the term replaced in the text of text and entity
// nodes only. Nothing when the chapter would not be rewritten.
std::optional<std::string> replaced_chapter(const std::string& text, const std::string& find, const std::string& by) {
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (text.empty() || document.is_discarded()) return std::nullopt;
    std::size_t count = 0;
    auto walk = [&](auto& self, nlohmann::json& value) -> void {
        if (value.is_array()) {
            for (auto& element : value) self(self, element);
        } else if (value.is_object()) {
            const auto type = value.find("type");
            if (type != value.end() && (*type == "text" || *type == "entity")) {
                if (const auto run = value.find("text"); run != value.end() && run->is_string()) {
                    std::string out;
                    const std::string& in = run->get_ref<const std::string&>();
                    std::size_t at = 0;
                    for (std::size_t hit; (hit = in.find(find, at)) != std::string::npos; at = hit + find.size(), ++count)
                        out += in.substr(at, hit - at) + by;
                    *run = out + in.substr(at);
                }
                return;
            }
            for (auto& [key, member] : value.items()) self(self, member);
        }
    };
    walk(walk, document);
    if (count == 0) return std::nullopt;
    return document.dump();
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

class HostKilled : public ::testing::Test {
protected:
    static constexpr int chapter_count = 4;
    static constexpr int rounds = 12;
    static constexpr int burst = 30;

    ScratchHome home;
    std::mt19937_64 random = fault_random();
    std::string project;
    std::vector<std::string> chapters;  // in creation order

    History project_title;
    History order;
    History preferences;
    History world;  // the names of the story world's entities, in stored order
    std::vector<std::string> world_names;
    bool upper_lantern = false;
    std::map<std::string, History> content, word_count, title, summary;
    // What each request changes: the histories and the positions of its values in them.
    std::map<std::int64_t, std::vector<std::pair<History*, std::size_t>>> effects;
    int version = 0;

    void SetUp() override {
        HostProcess host(home.path());
        const auto created = host.call("create_project", {{"title", "Killed"}, {"genre", ""}});
        ASSERT_TRUE(created.ok) << created.error;
        project = created.value.at("id");
        project_title.add("Killed");
        preferences.add("");
        world.add("");
        chapters.push_back(created.value.at("chapters").at(0).at("id"));
        for (int i = 1; i < chapter_count; ++i) {
            const auto chapter = host.call("create_chapter", {{"projectId", project}, {"title", "Chapter"}});
            ASSERT_TRUE(chapter.ok) << chapter.error;
            chapters.push_back(chapter.value.at("id"));
        }
        for (const auto& id : chapters) {
            const std::string document = chapter_document("start " + id);
            ASSERT_TRUE(host.call("save_chapter", {{"projectId", project}, {"chapterId", id}, {"content", document},
                                                   {"wordCount", 0}})
                            .ok);
            content[id].add(document);
            word_count[id].add("0");
            title[id].add(id == chapters[0] ? "Chapter 1" : "Chapter");
            summary[id].add("");
        }
        order.add(joined(chapters));
        host.finish();
    }

    // Sends one random command of the burst and notes what it will change.
    void send_one(HostProcess& host) {
        const std::string& chapter = chapters[random() % chapters.size()];
        const std::string stamp = std::to_string(++version);
        std::vector<std::pair<History*, std::size_t>> changes;
        std::int64_t id = 0;
        switch (random() % 8) {
            case 0:
            case 1: {
                // Chapters up to half a megabyte, so that many kills land inside a write.
                const std::string document = chapter_document("version " + stamp, random() % (512 * 1024));
                id = host.send("save_chapter", {{"projectId", project}, {"chapterId", chapter}, {"content", document},
                                                {"wordCount", version}});
                changes = {{&content[chapter], content[chapter].add(document)},
                           {&word_count[chapter], word_count[chapter].add(stamp)}};
                break;
            }
            case 2:
                id = host.send("rename_chapter", {{"projectId", project}, {"chapterId", chapter}, {"title", "title " + stamp}});
                changes = {{&title[chapter], title[chapter].add("title " + stamp)}};
                break;
            case 3:
                id = host.send("save_chapter_summary",
                               {{"projectId", project}, {"chapterId", chapter}, {"summary", "summary " + stamp}});
                changes = {{&summary[chapter], summary[chapter].add("summary " + stamp)}};
                break;
            case 4: {
                auto ids = chapters;
                std::shuffle(ids.begin(), ids.end(), random);
                id = host.send("reorder_chapters", {{"projectId", project}, {"chapterIds", ids}});
                changes = {{&order, order.add(joined(ids))}};
                break;
            }
            case 6: {
                // Fixed-width names, so that no name contains another and each merge adds one entity.
                char name[32];
                std::snprintf(name, sizeof name, "Figure %06d", version);
                world_names.push_back(name);
                id = host.send("merge_worldbuilding", {{"projectId", project},
                                                       {"newEntities", {{{"entity_type", "character"}, {"name", name}, {"description", ""}}}},
                                                       {"newRelationships", ordered_json::array()}});
                changes = {{&world, world.add(joined(world_names))}};
                break;
            }
            case 7: {
                // The filler words hold "lantern"; replacing it by its capitals and back changes
                // every chapter that has them, one file at a time.
                const std::string find = upper_lantern ? "LANTERN" : "lantern";
                const std::string by = upper_lantern ? "lantern" : "LANTERN";
                upper_lantern = !upper_lantern;
                id = host.send("global_replace",
                               {{"projectId", project}, {"find", find}, {"replace", by}, {"caseSensitive", true}});
                for (const auto& each : chapters)
                    if (const auto rewritten = replaced_chapter(content[each].latest(), find, by))
                        changes.emplace_back(&content[each], content[each].add(*rewritten));
                if (random() % 2) host.send("preview_global_replace", {{"projectId", project}, {"find", by}, {"caseSensitive", true}});
                break;
            }
            case 5:
                if (random() % 2) {
                    id = host.send("rename_project", {{"projectId", project}, {"title", "project " + stamp}});
                    changes = {{&project_title, project_title.add("project " + stamp)}};
                } else {
                    const std::string text = ordered_json{{"theme", "dark"}, {"version", version}}.dump();
                    id = host.send("save_preferences", {{"projectId", project}, {"prefsJson", text}});
                    changes = {{&preferences, preferences.add(text)}};
                }
                break;
        }
        effects[id] = std::move(changes);
    }

    void note_acknowledged(const HostProcess& host) {
        for (const auto& [id, answer] : host.answers()) {
            EXPECT_TRUE(answer.ok) << "request " << id << ": " << answer.error;
            if (!answer.ok) continue;
            for (auto [history, position] : effects[id]) history->floor = std::max(history->floor, position);
        }
        effects.clear();
    }

    void expect_project_holds_sent_values() {
        const auto folder = home.project(project);
        const std::size_t temporaries = expect_project_files_read(folder);
        if (temporaries > 0) std::cout << temporaries << " temporary file(s) left by cut-short writes\n";

        const auto text = file_bytes(folder / "meta.json");
        ASSERT_TRUE(text);
        const auto meta = parse_meta(*text);
        ASSERT_TRUE(meta) << meta.error();
        project_title.expect_holds(meta->title, "the project title");
        std::vector<std::string> listed;
        for (std::size_t position = 0; position < meta->chapters.size(); ++position) {
            const auto& chapter = meta->chapters[position];
            listed.push_back(chapter.id);
            EXPECT_EQ(chapter.order, position) << "orders are 0 to n-1 in list order";
            word_count[chapter.id].expect_holds(std::to_string(chapter.word_count), "the word count of " + chapter.id);
            title[chapter.id].expect_holds(chapter.title, "the title of " + chapter.id);
            summary[chapter.id].expect_holds(chapter.summary.value_or(""), "the summary of " + chapter.id);
            const auto bytes = file_bytes(home.chapter_file(project, chapter.id));
            if (bytes) content[chapter.id].expect_holds(*bytes, "chapter " + chapter.id);
        }
        order.expect_holds(joined(listed), "the chapter order");

        const auto world_file = folder / "worldbuilding.json";
        if (metadata_readable(world_file)) {
            const auto bytes = file_bytes(world_file);
            const auto parsed = parse_json(bytes.value_or(""));
            ASSERT_TRUE(parsed) << "worldbuilding.json: " << parsed.error().text();
            std::vector<std::string> names;
            for (const auto& entity : parsed->value.at("entities")) names.push_back(entity.at("name"));
            world.expect_holds(joined(names), "the story world");
            // The next round's merges add to what is on disk, not to what was sent.
            world_names = names;
        } else {
            world.expect_holds("", "the story world");
            world_names.clear();
        }

        const auto prefs = folder / "preferences.json";
        if (metadata_readable(prefs)) {
            const auto bytes = file_bytes(prefs);
            if (bytes) preferences.expect_holds(*bytes, "preferences.json");
        } else {
            preferences.expect_holds("", "preferences.json");
        }
    }
};

TEST_F(HostKilled, AtRandomMomentsOfABurstEveryFileHoldsAnOldOrNewVersion) {
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            HostProcess host(home.path());
            for (int i = 0; i < burst; ++i) send_one(host);
            // Kill after a random number of answers and a random moment more, so that kills land
            // before, between and inside writes.
            host.wait_for_answers(random() % burst);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
            host.kill_now();
            note_acknowledged(host);
        }
        expect_project_holds_sent_values();
    }

    // A host started afterwards works on the project as usual, and opening it clears away what
    // the cut-short writes left.
    HostProcess host(home.path());
    const auto opened = host.call("open_project", {{"projectId", project}});
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(expect_project_files_read(home.project(project)), 0u) << "temporary files left after the project was opened";
    EXPECT_EQ(opened.value.at("chapters").size(), static_cast<std::size_t>(chapter_count));
    const auto texts = host.call("load_all_chapters", {{"projectId", project}});
    ASSERT_TRUE(texts.ok) << texts.error;
    EXPECT_EQ(texts.value.size(), static_cast<std::size_t>(chapter_count));
    const auto listed = host.call("list_projects");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.size(), 1u) << "stray temporary files must not read as projects";
    host.finish();
}

}  // namespace
}  // namespace penmar::testing
