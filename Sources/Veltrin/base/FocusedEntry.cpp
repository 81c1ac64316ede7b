#include "Veltrin/base/FocusedEntry.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <utility>

namespace veltrin::FocusedEntry {

namespace {

// Watches its list, whose child it is, and holds the entry kept aside.
class Keeper : public QObject {
  public:
    explicit Keeper(QAbstractItemView& list) : QObject(&list), list_(list) {
        list.installEventFilter(this);
        connect(list.selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& now) {
                    if (now.isValid() && !list_.hasFocus())
                        putAside();
                });
        if (!list.hasFocus())
            putAside();
    }

    QModelIndex current() const {
        const auto now = list_.selectionModel()->currentIndex();
        return now.isValid() ? now : QModelIndex(kept_);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && kept_.isValid())
            list_.selectionModel()->setCurrentIndex(std::exchange(kept_, {}),
                                                    QItemSelectionModel::NoUpdate);
        else if (event->type() == QEvent::FocusOut)
            putAside();
        return false;
    }

  private:
    // An entry made current while the list is without the focus (the panel picks one for the
    // user, the focus leaves) waits aside.
    void putAside() {
        auto* selection = list_.selectionModel();
        if (!selection->currentIndex().isValid())
            return;
        kept_ = selection->currentIndex();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView& list_;
    QPersistentModelIndex kept_;
};

}  // namespace

void keep(QAbstractItemView& list) {
    new Keeper(list);
}

QModelIndex current(const QAbstractItemView& list) {
    for (const auto* child : list.children())
        if (const auto* keeper = dynamic_cast<const Keeper*>(child))
            return keeper->current();
    return list.currentIndex();
}

}  // namespace veltrin::FocusedEntry
