#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

namespace veltrin {

// Gives every widget of class `Widget` (a Q_OBJECT) the accessible interface `Interface`, made
// from that widget; every other object keeps the interface Qt gives it. Main thread only.
template <typename Interface, typename Widget>
class AccessibleFactory {
  public:
    // Registers the factory with Qt, once however often it is called.
    static void install() {
        static const bool installed = [] {
            QAccessible::installFactory(&make);
            return true;
        }();
        (void)installed;
    }

  private:
    static QAccessibleInterface* make(const QString& className, QObject* object) {
        if (className != QLatin1String(Widget::staticMetaObject.className()) ||
            !object->isWidgetType())
            return nullptr;
        return new Interface(static_cast<Widget*>(object));
    }
};

}  // namespace veltrin
