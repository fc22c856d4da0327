// What a program started by a process would inherit from it: the descriptors without close-on-exec.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace penmar::testing {

// By number, what each descriptor of `pid` above standard error that lacks close-on-exec names
// ("socket:[4711]", "pipe:[12]", a path). Read from /proc, so any process of the test's user will do.
using Descriptors = std::map<int, std::string>;
Descriptors inheritable_descriptors(pid_t pid);

// Those of `now` that `before` does not hold (the same number naming the same thing). A process
// started by the test inherits the test's own inheritable descriptors: they are not its doing.
Descriptors descriptors_added(const Descriptors& before, const Descriptors& now);

}  // namespace penmar::testing
