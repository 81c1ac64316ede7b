#include "Veltrin/window/ContentView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/base/TabOrder.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/mascot/DozWindowMascot.h"
#include "Veltrin/mascot/StagedDoz.h"
#include "Veltrin/updates/BuildSettings.h"
#include "Veltrin/updates/FeedbackSheet.h"
#include "Veltrin/updates/SystemDetails.h"
#include "Veltrin/updates/UpdateController.h"
#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/updates/WhatsNewSheet.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/EmptyState.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/RevealNotice.h"
#include "Veltrin/window/StatusLine.h"
#include "Veltrin/window/WindowFooter.h"
#include "Veltrin/window/WindowQueue.h"
#include "Veltrin/window/Wordmark.h"

namespace veltrin {
namespace {

// The rounded panel: the warm surface while the list is empty, the control background while
// it is not, a dashed border while empty and a solid accent one while files hover the list.
class QueuePanel : public QWidget {
  public:
    QueuePanel(const bool& targeted, const WindowQueue& queue, QWidget* parent)
        : QWidget(parent), targeted_(targeted), queue_(queue) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool empty = queue_.jobs().empty();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
        painter.fillPath(shape,
                         empty ? Brand::warmSurface(palette()) : palette().color(QPalette::Base));
        if (empty) {
            QPen dashed(targeted_ ? Brand::accent() : Brand::textAt(palette(), 0.25), 1.5);
            dashed.setDashPattern({4, 4});
            painter.setPen(dashed);
            painter.drawPath(shape);
        } else if (targeted_) {
            painter.setPen(QPen(Brand::accent(), 2));
            painter.drawPath(shape);
        }
    }

  private:
    const bool& targeted_;
    const WindowQueue& queue_;
};

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    auto palette = line->palette();
    palette.setColor(QPalette::WindowText, Brand::textAt(palette, 0.12));
    line->setPalette(palette);
    return line;
}

// An alert's message box is as narrow as its title on its own, which breaks a path it names over
// several lines: the message's first line gets a comfortable reading width and room for its
// longest word, and each line after it (a path, a file not taken) its whole width, within two
// thirds of the screen.
void widenForItsLines(QMessageBox& alert, const QString& message) {
    constexpr int readingWidth = 440;
    const auto lines = message.split('\n');
    for (auto* label : alert.findChildren<QLabel*>()) {
        if (label->text() != message)
            continue;
        const auto metrics = label->fontMetrics();
        int wanted = std::min(metrics.horizontalAdvance(lines.front()), readingWidth);
        for (const auto& word : lines.front().split(' ', Qt::SkipEmptyParts))
            wanted = std::max(wanted, metrics.horizontalAdvance(word));
        for (qsizetype line = 1; line < lines.size(); ++line)
            wanted = std::max(wanted, metrics.horizontalAdvance(lines[line]));
        // The label lays its text out inside a small margin of its own.
        wanted += 2 * metrics.averageCharWidth();
        const auto* screen = alert.screen();
        const int most = screen ? screen->availableGeometry().width() * 2 / 3 : readingWidth;
        label->setMinimumWidth(std::min(wanted, most));
    }
}

std::vector<std::filesystem::path> localFiles(const QMimeData& data) {
    std::vector<std::filesystem::path> files;
    for (const auto& url : data.urls())
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

ContentView::ContentView(WindowServices services, QWidget* parent)
    : QWidget(parent), services_(services), queue_(services.queue) {
    setAcceptDrops(true);
    setMinimumSize(680, 600);
    if (services.mascotSystem && services.mascotClock)
        mascot_ =
            std::make_unique<DozWindowMascot>(*this, *services.mascotSystem, *services.mascotClock);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 14, 28, 24);
    layout->setSpacing(22);
    header_ = makeHeader();
    layout->addWidget(header_);
    layout->addWidget(makePanel(), 1);
    footer_ = new WindowFooter(queue_, services.updates, services.whatsNew, this);
    layout->addWidget(footer_);
    connect(&queue_, &WindowQueue::changed, this, &ContentView::refresh);
    if (services.updates)
        connect(services.updates, &UpdateController::changed, this, &ContentView::refresh);
    if (services.whatsNew)
        connect(services.whatsNew, &WhatsNewController::changed, this, &ContentView::refresh);
    refresh();
}

ContentView::~ContentView() = default;

QWidget* ContentView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    if (mascot_)
        row->addWidget(mascot_->headerBird(header), 0, Qt::AlignBottom);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Wordmark(34, header));
    auto* tagline = new QLabel("Little bird. Lighter files.", header);
    auto palette = tagline->palette();
    palette.setColor(QPalette::WindowText, TextColours::secondary(palette));
    tagline->setPalette(palette);
    texts->addWidget(tagline);
    row->addLayout(texts);
    row->addStretch();
    return header;
}

QWidget* ContentView::makePanel() {
    panel_ = new QueuePanel(targeted_, queue_, this);
    stack_ = new QStackedLayout(panel_);
    stack_->setContentsMargins(2, 2, 2, 2);
    empty_ = new EmptyState(mascot_ ? mascot_->emptyStateBird(panel_) : nullptr, panel_);
    connect(empty_, &EmptyState::filesWanted, this, &ContentView::chooseFiles);
    auto* listed = new QWidget(panel_);
    auto* column = new QVBoxLayout(listed);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    status_ = new StatusLine(queue_, services_.mascotSystem, listed);
    list_ = new JobList(queue_, services_.thumbnails, listed);
    connect(list_, &JobList::filesWanted, this, &ContentView::chooseFiles);
    column->addWidget(status_);
    column->addWidget(divider(listed));
    column->addWidget(list_, 1);
    stack_->addWidget(empty_);
    stack_->addWidget(listed);
    revealNotice_ = new RevealNotice(panel_);
    return panel_;
}

bool ContentView::mayAddFiles() const {
    return !services_.updates || services_.updates->activity().acceptsFiles();
}

void ContentView::chooseFiles() {
    choosingFiles_ = true;
    queue_.chooseFiles();
    choosingFiles_ = false;
}

void ContentView::refresh() {
    const QPointer<QWidget> had = window()->focusWidget();
    const bool empty = queue_.jobs().empty();
    const bool hadOnPage = had && stack_->currentWidget()->isAncestorOf(had) &&
                           stack_->currentIndex() != (empty ? 0 : 1);
    stack_->setCurrentIndex(empty ? 0 : 1);
    empty_->setMayAddFiles(mayAddFiles());
    list_->setMayAddFiles(mayAddFiles());
    const auto added = list_->refresh();
    status_->refresh();
    footer_->refresh();
    revealNotice_->setFile(queue_.revealing());
    panel_->update();
    orderTabs();
    keepFocusShown(had, hadOnPage);
    if (!added.empty() && !choosingFiles_)
        focusArrivals(added.front());
    showJobs();
    presentAlert();
    presentWhatsNew();
    presentFeedback();
    presentPreview();
}

void ContentView::orderTabs() {
    std::vector<UUID> rows;
    for (const auto* row : list_->rows())
        rows.push_back(row->job().id);
    if (orderedRows_ == rows)
        return;
    orderedRows_ = std::move(rows);
    TabOrder::followLayout(*this);
}

// Qt hands the focus of a control that hides to the next control in the Tab order, which may
// lie anywhere in the window. Under the preview sheet nothing of the content shows, and the
// focus waits where it was for the sheet to close.
void ContentView::keepFocusShown(const QWidget* had, bool hadOnPage) {
    if (had == nullptr || panel_->isHidden())
        return;
    if (hadOnPage || !had->isVisibleTo(this))
        focusPanel();
}

void ContentView::focusArrivals(const UUID& first) {
    if (alertBox_) {
        arrivalAfterAlert_ = first;
        return;
    }
    if (!isActiveWindow() || panel_->isHidden() || QApplication::activeModalWidget() != nullptr)
        return;
    list_->setFocused(first);
}

bool ContentView::focusArrivalsAfterAlert() {
    const auto first = std::exchange(arrivalAfterAlert_, std::nullopt);
    if (!first || !isVisible() || panel_->isHidden() || list_->row(*first) == nullptr ||
        QApplication::activeModalWidget() != nullptr)
        return false;
    window()->activateWindow();
    list_->setFocused(first);
    return list_->takeFocus();
}

void ContentView::focusPanel() {
    if (!queue_.jobs().empty() && list_->takeFocus())
        return;
    auto* add = empty_->addFiles();
    (add->isEnabled() ? add : static_cast<QWidget*>(footer_->feedback()))
        ->setFocus(Qt::OtherFocusReason);
}

void ContentView::showJobs() {
    if (jobsShown)
        jobsShown(queue_.jobs());
    if (mascot_) {
        mascot_->showJobs(queue_.jobs());
        mascot_->setCovered(queue_.preview().has_value());
    }
}

void ContentView::presentAlert() {
    const auto& alert = queue_.alert();
    if (!alert || alertBox_)
        return;
    const auto title = QString::fromStdString(alert->title);
    // Over the sheet in front, when one is up: the alert has the keyboard there, and gives it
    // back when it closes.
    alertBox_ = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok,
                                FocusReturn::over(window()));
    alertBox_->setTextFormat(Qt::PlainText);
    const auto message = QString::fromStdString(alert->message);
    alertBox_->setInformativeText(message);
    widenForItsLines(*alertBox_, message);
    alertBox_->setAttribute(Qt::WA_DeleteOnClose);
    // Files that came just before the alert hold the list's focus, which their row takes only
    // once it shows, on the layout's next turn: the alert gives the focus to them, not back to
    // where it was before they came.
    const auto focused = list_->focused();
    if (focused && list_->row(*focused) != nullptr && !list_->row(*focused)->hasFocus())
        arrivalAfterAlert_ = focused;
    connect(alertBox_, &QMessageBox::finished, this, [this, focus = FocusReturn()] {
        queue_.clearAlert();
        if (!focusArrivalsAfterAlert())
            sheetClosed(focus);
    });
    alertBox_->open();
}

void ContentView::presentWhatsNew() {
    auto* whatsNew = services_.whatsNew;
    if (!whatsNew)
        return;
    if (!whatsNew->isPresented()) {
        if (whatsNewSheet_)
            whatsNewSheet_->close();
        return;
    }
    if (whatsNewSheet_)
        return;
    whatsNewSheet_ = new WhatsNewSheet(whatsNew->version(), whatsNew->versions(), this);
    whatsNewSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(whatsNewSheet_, &QDialog::finished, this,
            [this, whatsNew, focus = FocusReturn()](int result) {
                sheetClosed(focus);
                if (!whatsNew->isPresented())
                    return;
                if (result == QDialog::Accepted)
                    whatsNew->sheetDone();
                else
                    whatsNew->sheetDismissed();
            });
    whatsNewSheet_->open();
}

void ContentView::presentFeedback() {
    if (!queue_.showsFeedback() || feedbackSheet_)
        return;
    const auto diagnostics = SystemDetails::diagnostics(
        BuildSettings::displayVersion(), BuildSettings::buildNumber(), queue_.lastErrorSentence());
    auto* sheet = new FeedbackSheet(diagnostics, BuildSettings::feedbackPoster(),
                                    &FeedbackSheet::openWithSystemMailApp, this);
    feedbackSheet_ = sheet;
    feedbackSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // A message closed unsent is offered again at the next opening in this run.
    if (unsentFeedback_)
        sheet->restore(*unsentFeedback_);
    connect(feedbackSheet_, &QDialog::finished, this, [this, sheet, focus = FocusReturn()] {
        unsentFeedback_ = sheet->unsent();
        queue_.setShowsFeedback(false);
        sheetClosed(focus);
    });
    feedbackSheet_->open();
}

void ContentView::presentPreview() {
    const auto job = queue_.preview();
    if (!job && previewDialog_) {
        // The queue let the preview go by itself: the sheet closes with it.
        auto* sheet = previewDialog_.data();
        previewDialog_ = nullptr;
        sheet->reject();
        return;
    }
    if (!job || previewDialog_)
        return;
    if (!previewSheet) {
        QTimer::singleShot(0, this, [this] { queue_.setPreview(std::nullopt); });
        return;
    }
    previewDialog_ = previewSheet(*job, this);
    previewDialog_->setAttribute(Qt::WA_DeleteOnClose);
    framePreview();
    connect(previewDialog_, &QDialog::finished, this, [this, focus = FocusReturn()] {
        previewDialog_ = nullptr;
        hideUnderPreview(false);
        queue_.setPreview(std::nullopt);
        sheetClosed(focus);
    });
    hideUnderPreview(true);
    previewDialog_->open();
}

void ContentView::sheetClosed(const FocusReturn& focus) {
    if (!isVisible() || focus.restore() || QApplication::activeModalWidget())
        return;
    window()->activateWindow();
    focusPanel();
}

// Nothing of the content shows around the preview sheet, so nothing of it is left shown: a
// screen reader would take the rows and buttons under the sheet for ones on the screen.
void ContentView::hideUnderPreview(bool hidden) {
    header_->setVisible(!hidden);
    panel_->setVisible(!hidden);
    footer_->setVisible(!hidden);
}

// The sheet lies over the window's whole content, so none of the list shows around it, and
// follows it as the window is resized or moved; never below the sheet's own minimum.
void ContentView::framePreview() {
    if (!previewDialog_)
        return;
    const QSize size(std::max(width(), 640), std::max(height(), 540));
    previewDialog_->setFixedSize(size);
    previewDialog_->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size));
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    framePreview();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Move)
        framePreview();
    return QWidget::eventFilter(watched, event);
}

void ContentView::setTargeted(bool targeted) {
    targeted_ = targeted;
    empty_->setTargeted(targeted);
    if (mascot_)
        mascot_->setTargeted(targeted);
    panel_->update();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->acceptProposedAction();
    setTargeted(true);
}

void ContentView::dragLeaveEvent(QDragLeaveEvent*) {
    setTargeted(false);
}

void ContentView::dropEvent(QDropEvent* event) {
    setTargeted(false);
    event->acceptProposedAction();
    queue_.add(localFiles(*event->mimeData()));
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    window()->installEventFilter(this);
    if (settleStarted_)
        return;
    settleStarted_ = true;
    QTimer::singleShot(1000, this, &ContentView::settleWhatsNew);
}

void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (settleStarted_)
        settleWhatsNew();
}

void ContentView::settleWhatsNew() {
    if (settled_ || !services_.whatsNew)
        return;
    settled_ = true;
    services_.whatsNew->settle(queue_.jobs().empty());
}

}  // namespace veltrin
