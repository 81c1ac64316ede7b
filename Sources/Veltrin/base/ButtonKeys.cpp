/*
 * Turns an unmodified Return or Enter on an enabled, focused button into a click, through one
 * filter on the application.
 */
#include "Veltrin/base/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace veltrin::ButtonKeys {

namespace {

class Filter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // The keypad's Enter carries KeypadModifier, so that one is ignored; Ctrl+Return still
        // passes through untouched.
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || button == nullptr ||
            !button->isEnabled())
            return false;
        button->click();
        // Consumes the key, so the dialog does not press its default button as well.
        return true;
    }
};

}  // namespace

void install() {
    static QPointer<Filter> filter;
    if (filter || qApp == nullptr)
        return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace veltrin::ButtonKeys
