#pragma once

#include <string>
#include <vector>

namespace veltrin {

// Chooses the command-line form and serves its request. Throws "Expected request and result
// paths" for a command line of no known form, and every failure before the job.
void workerMain(const std::vector<std::string>& arguments);

}  // namespace veltrin
