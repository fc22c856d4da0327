// The number of files the process may hold open.
#pragma once

namespace penmar {

// Raises the soft limit on open files to the hard limit, as programs that hold many sockets do. The
// usual soft limit of 1,024 is a default kept for programs that wait with select(); the program's
// own waits (Asio, libcurl, GLib) use epoll and poll, which have no such bound. Called once at
// start, before any thread runs; when the system refuses, the limit stays as it was. The limit the
// process was given is kept for the programs it starts.
void raise_open_file_limit();

// Sets the soft limit back to the one the process was given, for a program it starts: the writer's
// browser or file manager, or the program started again after an update, may wait with select()
// and gets what the system gave the studio, not what the studio raised for itself. Safe to call in
// a child between fork and exec (one system call, nothing allocated); does nothing when the limit
// was never raised.
void restore_given_open_file_limit();

}  // namespace penmar
