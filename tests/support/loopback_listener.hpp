#pragma once

namespace penmar::testing {

// A listening TCP socket on 127.0.0.1 at a port the system chose, which it writes to `port`.
// Throws when the socket cannot be made.
int listen_on_loopback(int& port);

}  // namespace penmar::testing
