/*
 * Filters key events for the whole application and swallows those an alert must not answer. Each
 * alert is recorded as it shows, with the time and the keys then down; later keys bound for its
 * window are judged against that record, while other keys pass and are only counted as held.
 */
#include "Veltrin/base/AlertKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <map>
#include <set>

namespace veltrin::AlertKeys {

namespace {

class Filter : public QObject {
  public:
    Filter(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* alert = qobject_cast<QMessageBox*>(watched))
                shown(*alert);
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        return !answers(watched, static_cast<const QKeyEvent&>(*event));
    }

  private:
    // What an alert on the screen makes of keys.
    struct Shown {
        QPointer<QMessageBox> alert;
        Clock::TimePoint since;
        std::set<int> notItsOwn;  // keys down whose press the alert did not take
    };

    void shown(QMessageBox& alert) {
        // Closed or deleted alerts are dropped here, so the map does not grow with each alert
        // shown.
        std::erase_if(alerts_, [](const auto& entry) {
            return entry.second.alert.isNull() || !entry.second.alert->isVisible();
        });
        // Keys down at this moment start as not the alert's own, so their releases are swallowed
        // too.
        alerts_[&alert] = {&alert, clock_.now(), held_};
    }

    // Whether the key may reach `watched`; keeps count of the keys held down everywhere.
    bool answers(QObject* watched, const QKeyEvent& key) {
        const bool press = key.type() == QEvent::KeyPress;
        // Repeats leave the held keys unchanged: the key went down once and is still down.
        if (!key.isAutoRepeat()) {
            if (press)
                held_.insert(key.key());
            else
                held_.erase(key.key());
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* alert = widget ? qobject_cast<QMessageBox*>(widget->window()) : nullptr;
        const auto found = alert ? alerts_.find(alert) : alerts_.end();
        if (found == alerts_.end())
            return true;
        auto& state = found->second;
        if (key.isAutoRepeat())
            return false;
        // A release passes only if its press did. Erasing the key also lets its next press be
        // judged afresh.
        if (!press)
            return state.notItsOwn.erase(key.key()) == 0;
        // A press 0.3 s after the alert shows is refused and noted, so its release at 0.7 s is
        // refused as well; a new press at 0.9 s gets through.
        if (clock_.secondsSince(state.since) < readingSeconds) {
            state.notItsOwn.insert(key.key());
            return false;
        }
        return state.notItsOwn.count(key.key()) == 0;
    }

    const Clock& clock_;
    std::set<int> held_;
    std::map<const QMessageBox*, Shown> alerts_;
};

}  // namespace

void install(const Clock& clock) {
    // The filter belongs to qApp, and the QPointer turns null when it is destroyed with it.
    static QPointer<Filter> filter;
    if (filter || qApp == nullptr)
        return;
    filter = new Filter(clock, qApp);
    qApp->installEventFilter(filter);
}

}  // namespace veltrin::AlertKeys
