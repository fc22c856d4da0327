#include "platform/opener_facility.hpp"

#include <penmar/page_scripts.hpp>

namespace penmar::platform {

std::vector<std::string> OpenerFacility::page_scripts() const { return {std::string(page_scripts::link_click)}; }

}  // namespace penmar::platform
