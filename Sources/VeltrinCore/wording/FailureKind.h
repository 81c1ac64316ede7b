#pragma once

namespace veltrin {

// What a thrown failure is, by name, so the code that handles one asks what it is and never
// compares its sentence; the sentence stays what the user reads. Kept small: a kind is named
// only where some code must tell it apart.
enum class FailureKind {
    refusal,   // written for the user and shown as it is; the kind unless another is named
    damaged,   // a refusal: the file's own data is damaged (Refusals::damaged)
    internal,  // the system's own failure; the user reads a fallback sentence in its place
    noMemory,  // an internal failure: an image buffer could not be allocated
};

// Whether the user reads a fallback sentence in place of the failure's own.
constexpr bool isInternal(FailureKind kind) {
    return kind == FailureKind::internal || kind == FailureKind::noMemory;
}

}  // namespace veltrin
