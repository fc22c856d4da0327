// Shared by the fault tests: a random source whose seed is printed (and can be given back through
// PENMAR_FAULT_SEED to replay a failure), and a check that every file of a project still reads.
#pragma once

#include "host_process.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace penmar::testing {

// A generator seeded from PENMAR_FAULT_SEED when set, else at random; the seed is added to the
// test's output so that a failing run can be replayed.
std::mt19937_64 fault_random();

// Checks that every file under the project folder reads as what it is: meta.json as a project
// record, each chapter file empty or a JSON document, every other record JSON. Temporary files left
// by a write that was cut short are counted, not checked; the count is answered.
std::size_t expect_project_files_read(const std::filesystem::path& project_folder);

}  // namespace penmar::testing
