#include "Veltrin/app/PlacesLook.h"

#include <utility>

#include "Veltrin/base/BackgroundWork.h"

namespace veltrin {

// Never destroyed: a look still waiting on a drive when the program ends answers no one.
PlacesLook& PlacesLook::shared() {
    static auto* look = new PlacesLook(&Places::standard);
    return *look;
}

PlacesLook::PlacesLook(Source source) : source_(std::move(source)) {}

void PlacesLook::look() {
    if (looking_)
        return;
    looking_ = true;
    BackgroundWork::panels().run(this, source_, [this](std::vector<Places::Place> found) {
        found_ = std::move(found);
        looking_ = false;
        emit ended();
    });
}

void PlacesLook::lookAt(Source source) {
    source_ = std::move(source);
}

}  // namespace veltrin
