// Taking apart a JSON value without allocating. nlohmann's own teardown first moves every member of
// a list or record into a stack of its own, as large as the widest of them: a line of ten million
// "{}" asks for 160 MB more just to be freed, and a destructor cannot report that it got none, so
// the process ends. The values the program reads from outside are torn down here instead.
#pragma once

#include "lib/strict_json.hpp"

#include <exception>

namespace penmar {

// Frees everything inside `value` from its last member up, leaving `value` an empty list or record
// (or the scalar it was). Needs no memory whatever the value's width or depth.
void tear_down_json(ordered_json& value) noexcept;

// Tears `value` down if the scope is left by an exception: a value being built (a list half read
// when memory ran out) is freed without allocating, and one that is handed on is left alone.
class JsonTeardownOnFailure {
public:
    explicit JsonTeardownOnFailure(ordered_json& value) : value_(value), exceptions_(std::uncaught_exceptions()) {}
    ~JsonTeardownOnFailure() {
        if (std::uncaught_exceptions() > exceptions_) tear_down_json(value_);
    }
    JsonTeardownOnFailure(const JsonTeardownOnFailure&) = delete;
    JsonTeardownOnFailure& operator=(const JsonTeardownOnFailure&) = delete;

private:
    ordered_json& value_;
    int exceptions_;
};

// Tears `value` down when it goes, however the scope ends.
class JsonTeardownGuard {
public:
    explicit JsonTeardownGuard(ordered_json& value) : value_(value) {}
    ~JsonTeardownGuard() { tear_down_json(value_); }
    JsonTeardownGuard(const JsonTeardownGuard&) = delete;
    JsonTeardownGuard& operator=(const JsonTeardownGuard&) = delete;

private:
    ordered_json& value_;
};

}  // namespace penmar
