/*
 * Offers a row's two actions by name to assistive technology and hands the chosen one to the
 * JobRow, which does the work; the first name depends on the job's state at the moment of asking.
 */
#include "Veltrin/window/JobRowAccessible.h"

#include "Veltrin/base/AccessibleFactory.h"
#include "Veltrin/window/JobRow.h"
#include "VeltrinCore/queue/rows/RowSpeech.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

JobRowAccessible::JobRowAccessible(JobRow* row) : QAccessibleWidget(row, QAccessible::Row) {}

void JobRowAccessible::install() {
    AccessibleFactory<JobRowAccessible, JobRow>::install();
}

JobRow* JobRowAccessible::row() const {
    return static_cast<JobRow*>(widget());
}

QString JobRowAccessible::removeAction() const {
    const RowSpeech speech(row()->job());
    return QString::fromStdString(isUnfinishedWork(row()->job().state) ? speech.cancel
                                                                       : speech.remove);
}

QStringList JobRowAccessible::actionNames() const {
    return {removeAction(), PlatformWording::showOriginalAction};
}

void JobRowAccessible::doAction(const QString& name) {
    // Matched against the wording for the state now, so a cancel name read before the job ended
    // does nothing if the wording has since changed to remove.
    if (name == removeAction())
        row()->removeOrCancel();
    else if (name == PlatformWording::showOriginalAction)
        row()->showOriginal();
}

}  // namespace veltrin
