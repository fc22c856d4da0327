/*
 * Answers the page's update commands by doing the network work in background jobs, which share a
 * table of offered updates with the facility. Setup must come first, because it fills the settings
 * that both commands copy. A check stores the offered manifest under a new id and describes it to
 * the page; an install takes that id back, looks the manifest up and hands it to the updater,
 * while a listener turns the download's steps into channel messages. A mutex guards the table and
 * its id counter, and an atomic flag lets one install run at a time.
 */
#include "platform/updater_facility.hpp"

#include "platform/facility_arguments.hpp"
#include "platform/process_restart.hpp"

#include <penmar/build_settings.hpp>

namespace penmar::platform {

std::expected<UpdaterSettings, std::string> UpdaterFacility::program_settings(const AppConfig& config) {
    auto program = executable_path();
    if (!program) return std::unexpected(program.error());
    UpdaterSettings settings;
    settings.endpoint = config.update_endpoint;
    settings.public_key = config.update_public_key;
    settings.current_version = config.version;
    settings.target = "linux";
    settings.install_path = std::move(*program);
    settings.https_only = build_settings::release_build;
    return settings;
}

ordered_json UpdaterFacility::describe(std::uint32_t rid, const std::string& current_version, const UpdateManifest& update) {
    ordered_json description = ordered_json::object();
    description["rid"] = rid;
    description["currentVersion"] = current_version;
    description["version"] = update.version;
    // A missing date or body becomes an explicit null, so the page finds the same six keys in each
    // description.
    description["date"] = update.pub_date ? ordered_json(*update.pub_date) : ordered_json(nullptr);
    description["body"] = update.notes ? ordered_json(*update.notes) : ordered_json(nullptr);
    description["rawJson"] = update.raw;
    return description;
}

std::expected<SetupOutcome, std::string> UpdaterFacility::setup(Shell& shell) {
    // Settings given to the constructor win, and the program's own path is then not looked up.
    if (!settings_) {
        auto settings = program_settings(shell.context().config);
        if (!settings) return std::unexpected(settings.error());
        settings_ = std::move(*settings);
    }
    // A download that a crash or a kill ended left its partial file beside the program. Only the
    // first instance gets here (a later start has handed over by now), so no download is running.
    remove_update_leftovers(settings_->install_path);
    return SetupOutcome::carry_on;
}

bool UpdaterFacility::call(FacilityCall& call) {
    if (call.command == "check") check(call);
    else if (call.command == "download_and_install") download_and_install(call);
    else return false;
    return true;
}

bool UpdaterFacility::close_resource(std::uint32_t rid) {
    std::lock_guard lock(resources_->mutex);
    // The count of erased entries tells whether the id was known, so closing the same id twice
    // gives true, then false.
    return resources_->updates.erase(rid) > 0;
}

void UpdaterFacility::check(FacilityCall& call) {
    // The job holds a copy of the settings and a share of the table instead of `this`, so it does
    // not depend on the facility or the call staying alive.
    run_in_background([settings = *settings_, resources = resources_, answer = std::move(call.answer)] {
        auto offered = check_for_update(settings);
        if (!offered) return answer(std::unexpected(offered.error()));
        // A check that found nothing newer is a success, so the page receives null here and an
        // error only from the test above.
        if (!*offered) return answer(ordered_json(nullptr));
        std::uint32_t rid = 0;
        {
            std::lock_guard lock(resources->mutex);
            // The first offer gets id 1 and the next gets 2 even if 1 was closed in between, so an
            // old id does not come to mean a newer update.
            rid = resources->next_rid++;
            resources->updates.emplace(rid, **offered);
        }
        answer(describe(rid, settings.current_version, **offered));
    });
}

void UpdaterFacility::download_and_install(FacilityCall& call) {
    auto rid = required_argument<std::uint32_t>(call, "rid");
    if (!rid) {
        answer_error(call, rid.error());
        return;
    }
    auto channel = required_argument<std::uint64_t>(call, "onEvent");
    if (!channel) {
        answer_error(call, channel.error());
        return;
    }
    std::optional<UpdateManifest> update;
    {
        std::lock_guard lock(resources_->mutex);
        // The manifest is copied under the lock, because close_resource may erase the entry while
        // the download runs.
        if (const auto found = resources_->updates.find(*rid); found != resources_->updates.end()) update = found->second;
    }
    if (!update) {
        answer_error(call, "no update with resource id " + std::to_string(*rid));
        return;
    }
    // The exchange sets the flag and returns its old value in one step, so of two calls arriving
    // together just one goes on. It stands after the argument and id checks, whose early returns
    // would otherwise leave the flag set.
    if (resources_->installing.exchange(true)) {
        answer_error(call, "an update is already being installed");
        return;
    }

    run_in_background([settings = *settings_, resources = resources_, update = std::move(*update), channel = *channel,
                       send = std::move(call.send_to_channel), answer = std::move(call.answer)] {
        DownloadListener listener;
        listener.started = [&](std::optional<std::uint64_t> length) {
            ordered_json data = ordered_json::object();
            // When the length is unknown the key is left out, and the page gets an empty data
            // object.
            if (length) data["contentLength"] = *length;
            send(channel, ordered_json{{"event", "Started"}, {"data", std::move(data)}});
        };
        listener.progress = [&](std::uint64_t chunk) {
            send(channel, ordered_json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        };
        listener.finished = [&] { send(channel, ordered_json{{"event", "Finished"}}); };
        auto installed = platform::download_and_install(settings, update, listener);
        // The flag is cleared before the answer goes out, so a page that tries again as soon as it
        // hears of a failure is not refused.
        resources->installing = false;
        answer(installed ? CommandResult(nullptr) : std::unexpected(installed.error()));
    });
}

}  // namespace penmar::platform
