/*
 * Joins the context passages, in the order given, behind a fixed instruction to form the system
 * prompt, and passes the writer's prompt through unchanged.
 */
#include "commands/generate/generate_plan.hpp"

namespace penmar {
namespace {

constexpr std::string_view system_prompt_head =
    "You are a world-building assistant for a novelist. Use the Story Bible context below to ensure continuity. "
    "Be specific, creative, and consistent with established facts.\n\n=== STORY BIBLE CONTEXT ===\n";
constexpr std::string_view passage_separator = "\n\n---\n\n";
constexpr std::string_view no_context_text = "(no prior context found in Story Bible)";

}  // namespace

CommandResult generate_plan(const GeneratePayload& payload) {
    std::string context;
    if (payload.context.empty()) {
        // Says outright that nothing was found, so the context heading is not left with nothing
        // below it.
        context = no_context_text;
    } else {
        for (std::size_t i = 0; i < payload.context.size(); ++i) {
            // The separator goes only between passages: two passages get one, a single passage
            // none.
            if (i > 0) context += passage_separator;
            context += payload.context[i];
        }
    }
    return ordered_json{{"system_prompt", std::string(system_prompt_head) + context}, {"user_prompt", payload.prompt}};
}

}  // namespace penmar
