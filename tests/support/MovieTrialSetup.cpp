#include "VeltrinMedia/video/MovieTrial.h"

// Test programs open movies in their own process as the worker and the application do: each
// first by the trial helper of the build.
namespace {

[[maybe_unused]] const bool tried = [] {
    veltrin::MovieTrial::tryWith(VELTRIN_TEST_ROOT "/Helpers/VeltrinMovieTrial");
    return true;
}();

}  // namespace
