/*
 * Runs the epubcheck command and falls back to java when the output lacks the tool's name,
 * whatever the exit status.
 */
#include "commands/export/validators.hpp"

namespace penmar::testing {

ProgramResult run_epubcheck(const std::filesystem::path& epub) {
    auto result = run_program({"epubcheck", epub.string()});
    if (result.output.find("EPUBCheck") == std::string::npos)
        result = run_program({"java", "-jar", "/usr/share/java/epubcheck.jar", epub.string()});
    return result;
}

}  // namespace penmar::testing
