/*
 * Remembers a widget at construction and gives it the focus again in restore(), which changes
 * nothing unless all its checks pass.
 */
#include "Veltrin/base/FocusReturn.h"

#include <QApplication>

namespace veltrin {

FocusReturn::FocusReturn() : control_(QApplication::focusWidget()) {
    if (control_)
        return;
    // The window itself stands in when it has no focus widget.
    if (auto* window = QApplication::activeWindow())
        control_ = window->focusWidget() ? window->focusWidget() : window;
}

bool FocusReturn::restore() const {
    if (!control_ || !control_->isVisible() || !control_->isEnabled())
        return false;
    auto* window = control_->window();
    const auto* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != window)
        return false;
    // Activation is requested too, since a widget in an inactive window gets the keyboard only
    // once that window is active.
    window->activateWindow();
    window->raise();
    control_->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* FocusReturn::over(QWidget* window) {
    auto* modal = QApplication::activeModalWidget();
    return modal != nullptr ? modal : window;
}

}  // namespace veltrin
