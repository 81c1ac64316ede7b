#pragma once

#include <map>
#include <string>
#include <vector>

namespace veltrin {

// This process's environment, name to value, as it is at the call: the one place a program
// reads it whole, to hand on to what decides by it.
std::map<std::string, std::string> processEnvironment();

// The same environment as "NAME=value" entries in their own order, for a child that inherits it.
std::vector<std::string> processEnvironmentEntries();

}  // namespace veltrin
