/*
 * Checks the generate_plan command by comparing its whole answer as text. One test pins how
 * context passages are joined into the system prompt while the user prompt passes through
 * unchanged. The other pins the messages for a payload that does not parse.
 */
#include "support/run_command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace penmar;
using penmar::testing::run_command;

std::string shown(const CommandAnswer& answer) { return answer ? *answer : "error: " + answer.error(); }

// The doubled backslashes leave a backslash and an n in the string, because the comparison is with
// JSON text and not with the decoded prompt.
const std::string head =
    "You are a world-building assistant for a novelist. Use the Story Bible context below to ensure continuity. "
    "Be specific, creative, and consistent with established facts.\\n\\n=== STORY BIBLE CONTEXT ===\\n";

TEST(GeneratePlan, BuildsTheTwoPrompts) {
    struct Case {
        std::string context;
        std::string system_tail;
    };
    // No passages give a placeholder sentence. An empty passage still counts, so ["A",""] ends in
    // a separator with nothing after it.
    for (const Case& c : {Case{"[]", "(no prior context found in Story Bible)"},
                          Case{R"(["Mara docks at night."])", "Mara docks at night."},
                          Case{R"(["A",""])", "A\\n\\n---\\n\\n"},
                          Case{R"(["One","Two","Three"])", "One\\n\\n---\\n\\nTwo\\n\\n---\\n\\nThree"}}) {
        EXPECT_EQ(shown(run_command("generate_plan", R"({"payload":{"prompt":"Plan chapter 3\n  exactly","context":)" +
                                                         c.context + "}}")),
                  R"({"system_prompt":")" + head + c.system_tail + R"(","user_prompt":"Plan chapter 3\n  exactly"})");
    }
}

TEST(GeneratePlan, RefusesAPayloadWithoutContext) {
    EXPECT_EQ(shown(run_command("generate_plan", R"({"payload":{"prompt":"p"}})")),
              "error: invalid args `payload` for command `generate_plan`: missing field `context`");
    // The list itself is present here; the refusal comes from its null element.
    EXPECT_EQ(shown(run_command("generate_plan", R"({"payload":{"prompt":"p","context":[null]}})")),
              "error: invalid args `payload` for command `generate_plan`: invalid type: null, expected a string");
}

}  // namespace
