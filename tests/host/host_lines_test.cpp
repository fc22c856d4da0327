// The test host answers every request with exactly one whole line, also when many answers are
// written at once while it is still reading requests.
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace penmar::testing {
namespace {

namespace fs = std::filesystem;

// Runs the host with `input` on stdin and returns what it wrote to stdout.
std::string run_host(const std::string& input, const fs::path& folder) {
    const fs::path in = folder / "requests.jsonl";
    const fs::path out = folder / "answers.jsonl";
    std::ofstream(in) << input;

    const pid_t child = fork();
    if (child == 0) {
        const int in_fd = open(in.c_str(), O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (in_fd < 0 || out_fd < 0 || null_fd < 0) _exit(127);
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execl(PENMAR_HOST_PATH, PENMAR_HOST_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream stream(out);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(HostLines, EveryRequestGetsOneWholeAnswerLine) {
    TempHome home;
    constexpr int requests = 3000;
    std::string input;
    for (int id = 0; id < requests; ++id) {
        // Project-less calls and calls in three project lanes, so answers come from many threads.
        input += id % 2 == 0 ? R"({"id":)" + std::to_string(id) + R"(,"cmd":"list_projects","args":{}})" "\n"
                             : R"({"id":)" + std::to_string(id) + R"(,"cmd":"load_chat_memory","args":{"projectId":"p)" +
                                   std::to_string(id % 3) + "\"}}\n";
    }

    std::istringstream lines(run_host(input, home.path()));
    std::map<int, int> answers;
    std::string line;
    int torn = 0;
    while (std::getline(lines, line)) {
        const auto answer = nlohmann::json::parse(line, nullptr, false);
        if (answer.is_discarded() || !answer.contains("id") || !answer.contains("ok")) {
            ++torn;
            continue;
        }
        ++answers[answer["id"].get<int>()];
    }

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(static_cast<int>(answers.size()), requests);
    for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;
}

// A line may hold bytes that are not UTF-8 anywhere: in its id, its command name or a text the
// command would store. Each is answered with a line that reads as JSON, nothing is stored that
// would not read back, and the host goes on with the next line.
TEST(HostLines, BytesThatAreNotUtf8AreAnsweredAndTheHostGoesOn) {
    TempHome home;
    const std::string input =
        "{\"id\":\"\xFF\",\"cmd\":\"list_projects\",\"args\":{}}\n"
        "{\"id\":1,\"cmd\":\"save_preferences\",\"args\":{\"projectId\":\"p\",\"prefsJson\":\"{}\"}}\n"
        "{\"id\":2,\"cmd\":\"save_preferences\",\"args\":{\"projectId\":\"p\",\"prefsJson\":\"{\xC3\x28}\"}}\n"
        "{\"id\":3,\"cmd\":\"load_preferences\",\"args\":{\"projectId\":\"p\"}}\n"
        "{\"id\":4,\"cmd\":\"list_\xE2\x82projects\",\"args\":{}}\n"
        "{\"id\":[\"\xC0\xAF\"],\"cmd\":\"list_projects\"}\n"
        "{\"id\":5,\"cmd\":\"list_projects\"}\n";

    std::istringstream lines(run_host(input, home.path()));
    std::map<std::string, nlohmann::json> answers;  // by the id's JSON text
    std::string line;
    while (std::getline(lines, line)) {
        const auto answer = nlohmann::json::parse(line, nullptr, false);  // refuses text that is not UTF-8
        ASSERT_FALSE(answer.is_discarded()) << line;
        answers[answer.at("id").dump()] = answer;
    }
    EXPECT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers["\"\xEF\xBF\xBD\""].value("ok", nlohmann::json()), nlohmann::json::array());
    EXPECT_EQ(answers["1"].at("ok"), nullptr);
    EXPECT_EQ(answers["2"].value("err", ""),
              "invalid args `prefsJson` for command `save_preferences`: invalid value: text that is not UTF-8, "
              "expected a string");
    EXPECT_EQ(answers["3"].value("ok", ""), "{}");
    EXPECT_EQ(answers["4"].value("err", ""), "Command list_\xEF\xBF\xBDprojects not found");
    EXPECT_TRUE(answers.contains("5"));
}

}  // namespace
}  // namespace penmar::testing
