#pragma once

#include <map>
#include <string>

namespace veltrin {

// This process's environment, name to value, as it is at the call: the one place a program
// reads it whole, to hand on to what decides by it.
std::map<std::string, std::string> processEnvironment();

}  // namespace veltrin
