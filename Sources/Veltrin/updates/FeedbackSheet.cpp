#include "Veltrin/updates/FeedbackSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/DesktopOpener.h"
#include "Veltrin/base/TabOrder.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/mascot/DozMoment.h"
#include "Veltrin/updates/SheetParts.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace {

using SheetParts::column;

// The sheet is 500 points wide with 22 points of padding on each side.
constexpr int formWidth = 500 - 2 * 22;

// The failure notice's orange and the thank-you's green, as far as they read well on the sheet.
const QColor noticeOrange(0xd9, 0x73, 0x0d);
const QColor thanksGreen(0x1f, 0x9d, 0x3a);

// A field's prompt, shown while it is empty, is text too: legible on the field.
void legiblePrompt(QWidget* field) {
    auto palette = field->palette();
    palette.setColor(QPalette::PlaceholderText,
                     TextColours::secondary(palette, {palette.color(QPalette::Base)}));
    field->setPalette(palette);
}

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

FeedbackSheet::FeedbackSheet(Diagnostics diagnostics, FeedbackPoster poster, MailOpener openMail,
                             QWidget* parent)
    : QDialog(parent),
      draft_(std::move(diagnostics)),
      poster_(std::move(poster)),
      openMail_(std::move(openMail)) {
    setWindowTitle("Send feedback");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);
    // 500 points wide; the height follows the content as notices come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(makeHeader(poster_.hasEndpoint()));
    form_ = makeForm();
    form_->setFixedWidth(formWidth);
    layout->addWidget(form_);
    sentView_ = makeSentView();
    sentView_->setFixedWidth(formWidth);
    layout->addWidget(sentView_);
    refresh();
    QTimer::singleShot(0, message_, [this] { message_->setFocus(); });
}

QWidget* FeedbackSheet::makeHeader(bool posts) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    mascot_ = SheetParts::mascotMoment(header, DozGesture::greeting, false);
    row->addWidget(mascot_);
    auto* titles = new QWidget(header);
    auto* stack = column(titles, 2);
    stack->addWidget(
        SheetParts::plainLabel("Send feedback", "font-size: 15pt; font-weight: 600;", titles));
    // Without a feedback server the user's own mail app carries the message.
    auto* where =
        SheetParts::secondaryLabel(posts ? "It goes straight to the people who make Veltrin."
                                         : PlatformWording::feedbackThroughMailApp,
                                   "", titles);
    where->setObjectName("where");
    stack->addWidget(where);
    row->addWidget(titles, 1);
    return header;
}

// One kind of feedback of the three: radio buttons, seen and heard as a choice of one, which
// the arrow keys move through and Tab reaches each.
QWidget* FeedbackSheet::makeKinds() {
    auto* choices = new QWidget(this);
    auto* row = new QHBoxLayout(choices);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    kinds_ = new QButtonGroup(choices);
    kinds_->setExclusive(true);
    for (const auto kind : allFeedbackKinds) {
        auto* choice = new QRadioButton(buttonTitle(title(kind)), choices);
        choice->setObjectName("kind." + text(rawValue(kind)));
        choice->setChecked(kind == draft_.kind);
        kinds_->addButton(choice, static_cast<int>(kind));
        row->addWidget(choice);
    }
    row->addStretch();
    TabOrder::keepEveryMember(*kinds_);
    connect(kinds_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            readForm();
    });
    return choices;
}

QWidget* FeedbackSheet::makeForm() {
    auto* form = new QWidget(this);
    auto* layout = column(form, 14);
    layout->addWidget(makeKinds());
    message_ = new QPlainTextEdit(form);
    message_->setObjectName("message");
    message_->setAccessibleName("Message");
    message_->setFixedHeight(140);
    message_->setTabChangesFocus(true);
    legiblePrompt(message_);
    connect(message_, &QPlainTextEdit::textChanged, this, [this] { readForm(); });
    layout->addWidget(message_);
    email_ = new QLineEdit(form);
    email_->setObjectName("email");
    email_->setPlaceholderText("Your email, if you'd like a reply (optional)");
    email_->setAccessibleName("Email");
    legiblePrompt(email_);
    connect(email_, &QLineEdit::textChanged, this, [this] { readForm(); });
    layout->addWidget(email_);
    includeDetails_ = new QCheckBox("Include app details", form);
    includeDetails_->setObjectName("includeDetails");
    includeDetails_->setChecked(draft_.includeDiagnostics);
    connect(includeDetails_, &QCheckBox::toggled, this, [this] { readForm(); });
    // As wide as its box and words, which its focus ring goes round.
    layout->addWidget(includeDetails_, 0, Qt::AlignLeft);
    auto* details = SheetParts::secondaryLabel(detailsText(), "font-size: 8pt;", form);
    details->setObjectName("details");
    details->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(details);
    noticeLabel_ = SheetParts::plainLabel("", "", form);
    SheetParts::tint(noticeLabel_, noticeOrange);
    noticeLabel_->setObjectName("notice");
    // The notice may carry the address to write to by hand.
    noticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(noticeLabel_);
    auto* buttons = new QHBoxLayout();
    openMailButton_ = new QPushButton(buttonTitle(PlatformWording::openMailApp), form);
    openMailButton_->setObjectName("openMail");
    connect(openMailButton_, &QPushButton::clicked, this, &FeedbackSheet::openMail);
    buttons->addWidget(openMailButton_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", form);
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    sendButton_ = new QPushButton("Send", form);
    sendButton_->setObjectName("send");
    sendButton_->setDefault(true);
    connect(sendButton_, &QPushButton::clicked, this, &FeedbackSheet::send);
    buttons->addWidget(sendButton_);
    layout->addLayout(buttons);
    return form;
}

QWidget* FeedbackSheet::makeSentView() {
    auto* sent = new QWidget(this);
    auto* layout = column(sent, 14);
    thanks_ = SheetParts::plainLabel("", "", sent);
    SheetParts::tint(thanks_, thanksGreen);
    thanks_->setObjectName("thanks");
    layout->addWidget(thanks_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* done = new QPushButton("Done", sent);
    done->setObjectName("done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    layout->addLayout(row);
    return sent;
}

std::string FeedbackSheet::detailsText() const {
    auto details = draft_.diagnostics.line();
    if (draft_.diagnostics.lastError)
        details += " · last error: " + *draft_.diagnostics.lastError;
    // A last error ends with its own full stop; the sentence does not get a second one.
    if (!details.ends_with('.'))
        details += '.';
    return details + " Never your files or their names.";
}

void FeedbackSheet::restore(const FeedbackDraft& typed) {
    kinds_->button(static_cast<int>(typed.kind))->setChecked(true);
    message_->setPlainText(QString::fromStdString(typed.message));
    message_->moveCursor(QTextCursor::End);
    email_->setText(QString::fromStdString(typed.email));
    includeDetails_->setChecked(typed.includeDiagnostics);
    readForm();
}

std::optional<FeedbackDraft> FeedbackSheet::unsent() const {
    if (phase_ == Phase::sent || result() == QDialog::Accepted)
        return std::nullopt;
    return draft_;
}

void FeedbackSheet::readForm() {
    draft_.kind = static_cast<FeedbackKind>(kinds_->checkedId());
    draft_.message = message_->toPlainText().toStdString();
    draft_.email = email_->text().toStdString();
    draft_.includeDiagnostics = includeDetails_->isChecked();
    refresh();
}

void FeedbackSheet::refresh() {
    const QString prompt = draft_.kind == FeedbackKind::bug
                               ? "What happened, and what did you expect instead?"
                               : "Tell us what you have in mind.";
    message_->setPlaceholderText(prompt);
    // The placeholder is only drawn; a screen reader hears the prompt as the box's description.
    message_->setAccessibleDescription(prompt);
    const auto problem = draft_.problem();
    const bool posts = poster_.hasEndpoint();
    sendButton_->setVisible(posts);
    sendButton_->setText(phase_ == Phase::sending ? "Sending…" : "Send");
    sendButton_->setEnabled(!problem && phase_ != Phase::sending);
    sendButton_->setToolTip(text(problem.value_or("Send to the Veltrin team")));
    // Without a feedback address the mail app is the way to send, offered from the start.
    openMailButton_->setVisible(phase_ == Phase::failed || !posts);
    openMailButton_->setEnabled((posts || !problem) && !openingMail_);
    openMailButton_->setDefault(!posts);
    noticeLabel_->setVisible(notice_.has_value());
    noticeLabel_->setText("⚠ " + text(notice_.value_or("")));
    thanks_->setText("✔ " + text(draft_.thanks()));
    // A wrapped label's own size hint assumes another width; give it the lines it needs here.
    for (auto* label : {noticeLabel_, thanks_})
        label->setMinimumHeight(label->heightForWidth(formWidth));
    form_->setVisible(phase_ != Phase::sent);
    sentView_->setVisible(phase_ == Phase::sent);
}

void FeedbackSheet::setPhase(Phase phase, std::optional<std::string> notice) {
    phase_ = phase;
    notice_ = std::move(notice);
    // The bird greets once the feedback has landed.
    mascot_->setCued(phase_ == Phase::sent);
    refresh();
    emit phaseChanged(phase);
}

void FeedbackSheet::send() {
    if (draft_.problem() || phase_ == Phase::sending || !poster_.hasEndpoint())
        return;
    setPhase(Phase::sending);
    poster_.post(draft_, this, [this](const FeedbackOutcome& outcome) { finishSending(outcome); });
}

void FeedbackSheet::finishSending(const FeedbackOutcome& outcome) {
    if (outcome.sent)
        setPhase(Phase::sent);
    else
        setPhase(Phase::failed, outcome.sentence);
}

void FeedbackSheet::openWithSystemMailApp(const std::string& mailURL, QObject* receiver,
                                          MailOpened opened) {
    DesktopOpener::open(QUrl(QString::fromStdString(mailURL), QUrl::StrictMode), receiver,
                        std::move(opened));
}

void FeedbackSheet::openMail() {
    if (openingMail_)
        return;
    openingMail_ = true;
    refresh();
    openMail_(draft_.mailURL(), this, [this](bool opened) { finishOpeningMail(opened); });
}

void FeedbackSheet::finishOpeningMail(bool opened) {
    openingMail_ = false;
    if (opened) {
        accept();
        return;
    }
    // Nothing else sends the message: it stays as typed, with the address to send it to.
    const auto notice = std::string(PlatformWording::mailAppNotOpened) + " and send it to " +
                        FeedbackDraft::recipient + ".";
    setPhase(phase_ == Phase::sending ? Phase::sending : Phase::failed, notice);
}

}  // namespace veltrin
