/*
 * Turns a left press and enough movement on a row's widgets into a copy-only drag, whose file is
 * made at that moment. The event filter calls drag(), which takes its data from payload(), and
 * setEnabled() switches the filter on and off. Call watch() before setEnabled(), which sets the
 * tooltip only on widgets watched so far.
 */
#include "Veltrin/window/DragsCopy.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

DragsCopy::DragsCopy(UUID job, WindowQueue& queue, QObject* parent)
    : QObject(parent), job_(job), queue_(&queue) {}

void DragsCopy::watch(QWidget* widget) {
    widget->installEventFilter(this);
    watched_.emplace_back(widget);
}

void DragsCopy::setEnabled(bool enabled) {
    enabled_ = enabled;
    for (const auto& widget : watched_)
        if (widget)
            widget->setToolTip(enabled ? PlatformWording::dragCopyHint : QString());
}

QMimeData* DragsCopy::payload() const {
    auto* data = new QMimeData;
    // With the queue gone or no copy made, the data stays empty but is never null.
    const auto copy = queue_ ? queue_->dragCopy(job_) : std::nullopt;
    if (copy)
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(copy->string()))});
    return data;
}

void DragsCopy::drag(QWidget* source) {
    auto* drag = new QDrag(source);
    drag->setMimeData(payload());
    drag->exec(Qt::CopyAction);
}

bool DragsCopy::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_)
        return false;
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return false;
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressed_ = false;
    } else if (event->type() == QEvent::MouseMove && pressed_ &&
               (mouse->position().toPoint() - pressedAt_).manhattanLength() >=
                   QApplication::startDragDistance()) {
        // Cleared before drag() blocks: the release that ends the drag may not reach this filter,
        // and a later move would start another.
        pressed_ = false;
        drag(static_cast<QWidget*>(watched));
        return true;
    }
    // Presses and releases pass on, so the widgets still handle clicks.
    return false;
}

}  // namespace veltrin
