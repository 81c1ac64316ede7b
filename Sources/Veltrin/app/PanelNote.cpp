#include "Veltrin/app/PanelNote.h"

#include <QAccessibleWidget>

#include "Veltrin/base/AccessibleFactory.h"

namespace veltrin {

namespace {

// Read by its text, as a label is, in the role a screen reader speaks on sight.
class NoteAccessible : public QAccessibleWidget {
  public:
    explicit NoteAccessible(PanelNote* note) : QAccessibleWidget(note, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

}  // namespace

PanelNote::PanelNote(QWidget* parent) : QLabel(parent) {
    AccessibleFactory<NoteAccessible, PanelNote>::install();
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    hide();
}

// A screen reader speaks a notification when it comes to show: the note shows anew.
void PanelNote::say(const QString& text) {
    hide();
    setText(text);
    show();
}

}  // namespace veltrin
