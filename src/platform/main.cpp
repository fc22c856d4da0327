// Entry point of the desktop program.
#include "platform/startup.hpp"

int main() { return penmar::platform::run(); }
