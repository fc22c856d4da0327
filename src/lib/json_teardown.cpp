#include "lib/json_teardown.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace penmar {
namespace {

// The last member of a list or record, or nothing for a scalar or an empty one.
ordered_json* last_member(ordered_json& value) noexcept {
    if (value.is_array()) {
        auto& items = value.get_ref<ordered_json::array_t&>();
        return items.empty() ? nullptr : &items.back();
    }
    if (value.is_object()) {
        auto& members = value.get_ref<ordered_json::object_t&>();
        return members.empty() ? nullptr : &members.back().second;
    }
    return nullptr;
}

// Removes the last member of a list or record whose last member holds nothing: freeing a scalar or
// an empty list or record allocates nothing, and removing the last member moves no other.
void drop_last_member(ordered_json& value) noexcept {
    if (value.is_array()) value.get_ref<ordered_json::array_t&>().pop_back();
    else value.get_ref<ordered_json::object_t&>().pop_back();
}

}  // namespace

void tear_down_json(ordered_json& value) noexcept {
    // The lists and records from `value` down to the one being emptied. A deeper value than this
    // holds forgets the upper levels, and finds them again from `value` once the lower ones are gone.
    constexpr std::size_t kept_levels = 64;
    std::array<ordered_json*, kept_levels> path;
    std::size_t depth = 0;
    bool levels_forgotten = false;
    path[depth++] = &value;
    while (depth > 0) {
        ordered_json& container = *path[depth - 1];
        ordered_json* last = last_member(container);
        if (!last) {
            // `container` is empty now: its parent removes it, or the walk starts again from the top.
            --depth;
            if (depth > 0) drop_last_member(*path[depth - 1]);
            else if (levels_forgotten) {
                levels_forgotten = false;
                path[depth++] = &value;
            }
            continue;
        }
        if (!last_member(*last)) {
            drop_last_member(container);
            continue;
        }
        if (depth == kept_levels) {
            std::move(path.begin() + kept_levels / 2, path.end(), path.begin());
            depth = kept_levels / 2;
            levels_forgotten = true;
        }
        path[depth++] = last;
    }
}

}  // namespace penmar
