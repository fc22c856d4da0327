// The self-update facility: `check` asks the update service for a newer version and keeps an
// offered update as a resource with an id; `download_and_install` downloads, verifies and installs
// it, reporting the download on the channel the page passes.
#pragma once

#include "platform/facility.hpp"
#include "platform/updater.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace penmar::platform {

class UpdaterFacility final : public Facility {
public:
    // The settings come from the configuration at set-up unless given (for tests).
    explicit UpdaterFacility(std::optional<UpdaterSettings> settings = std::nullopt)
        : settings_(std::move(settings)) {}
    std::string_view name() const override { return "updater"; }
    std::expected<SetupOutcome, std::string> setup(Shell& shell) override;
    bool call(FacilityCall& call) override;
    // An offered update is a resource: the page may let go of it instead of installing it.
    bool close_resource(std::uint32_t rid) override;

    // The settings the program uses: its endpoint, key and version, target "linux", its own file.
    static std::expected<UpdaterSettings, std::string> program_settings(const AppConfig& config);

    // The update description the page receives for an offered update.
    static ordered_json describe(std::uint32_t rid, const std::string& current_version, const UpdateManifest& update);

private:
    struct Resources {
        std::mutex mutex;
        std::uint32_t next_rid = 1;
        std::map<std::uint32_t, UpdateManifest> updates;
        std::atomic<bool> installing = false;
    };

    void check(FacilityCall& call);
    void download_and_install(FacilityCall& call);

    std::optional<UpdaterSettings> settings_;
    std::shared_ptr<Resources> resources_ = std::make_shared<Resources>();
};

}  // namespace penmar::platform
