// The number of files the process may hold open.
#pragma once

namespace penmar {

// Raises the soft limit on open files to the hard limit, as programs that hold many sockets do. The
// usual soft limit of 1,024 is a default kept for programs that wait with select(); the program's
// own waits (Asio, libcurl, GLib) use epoll and poll, which have no such bound. Called once at
// start, before any thread runs; when the system refuses, the limit stays as it was.
void raise_open_file_limit();

}  // namespace penmar
