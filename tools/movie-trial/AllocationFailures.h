#pragma once

// The allocations of this program that failed. Every allocation FFmpeg and the C++ runtime make
// goes through this program's wrappers of the C library's allocator, which count each that
// gives nothing: FFmpeg passes over some such failures as it reads a movie's stream information,
// and would then take more memory in a process that has it, so a trial that met one says nothing
// of what the opening takes elsewhere. In an address-sanitizer build, whose allocator is its
// own, nothing is counted.
namespace veltrin::AllocationFailures {

bool any();

}  // namespace veltrin::AllocationFailures
