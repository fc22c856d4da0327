/*
 * Gathers the configuration and the default icon into one value.
 */
#include "platform/app_context.hpp"

namespace penmar::platform {

AppContext build_app_context() { return AppContext{app_config(), default_window_icon()}; }

}  // namespace penmar::platform
