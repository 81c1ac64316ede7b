#pragma once

#include <QStringList>
#include <QTreeWidget>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/app/BrowsePanel.h"

namespace veltrin::test {

// A private home folder for a panel's test: its own Pictures, Documents and settings.
struct PanelHome {
    testing::TemporaryFolder root;
    testing::ScopedVariable home{"HOME", root.path().string()};
    testing::ScopedVariable config{"XDG_CONFIG_HOME", (root / ".config").string()};
};

// Waits until the panel shows the folder it was last asked for; whether it came to.
inline bool settled(const BrowsePanel& panel) {
    return testing::eventually([&] { return !panel.isReading(); });
}

// The names a panel's list shows, in its order.
inline QStringList listed(const BrowsePanel& panel) {
    QStringList names;
    for (int row = 0; row < panel.entries()->topLevelItemCount(); ++row)
        names << panel.entries()->topLevelItem(row)->text(0);
    return names;
}

}  // namespace veltrin::test
