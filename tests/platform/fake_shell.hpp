// A shell without a window for facility tests: it records what the facilities ask of it.
#pragma once

#include "platform/facility.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace penmar::testing {

class FakeShell final : public platform::Shell {
public:
    explicit FakeShell(platform::AppContext context = platform::build_app_context()) : context_(std::move(context)) {}

    const platform::AppContext& context() const override { return context_; }
    void emit_event(std::string_view event, const ordered_json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void focus_main_window() override { ++focus_requests; }
    void prepare_restart(std::function<void()> then) override {
        ++restart_preparations;
        then();
    }
    platform::DesktopWindow* find_window(std::string_view label) override {
        return label == "main" ? main_window : nullptr;
    }
    std::vector<std::string> window_labels() const override {
        return main_window ? std::vector<std::string>{"main"} : std::vector<std::string>{};
    }
    bool close_resource(std::uint32_t rid) override { return facilities && facilities->close_resource(rid); }

    std::vector<std::pair<std::string, ordered_json>> events;
    int focus_requests = 0;
    int restart_preparations = 0;
    platform::DesktopWindow* main_window = nullptr;       // window "main", when a test gives one
    const platform::FacilityList* facilities = nullptr;  // the facilities whose resources the page may close

private:
    platform::AppContext context_;
};

}  // namespace penmar::testing
