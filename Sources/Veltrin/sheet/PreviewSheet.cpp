#include "Veltrin/sheet/PreviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/QtText.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TabOrder.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/preview/ComparisonView.h"
#include "Veltrin/preview/PairLoader.h"
#include "Veltrin/preview/VideoComparisonView.h"
#include "Veltrin/sheet/ChoiceButton.h"
#include "Veltrin/sheet/ElidedLabel.h"
#include "Veltrin/sheet/PreviewArea.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/preview/PreviewOriginal.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

// Room kept on both sides of the page stepper for its loading indicator, so the stepper stays
// centred whether or not the indicator shows.
constexpr int pageLoadingWidth = 22;
// Between the usage hint and the name Save writes, side by side or one above the other (on
// both sides of the stretch between them).
constexpr int captionSpacing = 16;
constexpr int stackedCaptionSpacing = 1;

template <typename Label = QLabel>
Label* styled(Label* made, double scale, double opacity) {
    made->setTextFormat(Qt::PlainText);
    auto font = made->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    made->setFont(font);
    if (opacity < 1) {
        auto palette = made->palette();
        palette.setColor(QPalette::WindowText,
                         TextColours::legible(Brand::textAt(palette, opacity),
                                              {palette.color(QPalette::Window)}));
        made->setPalette(palette);
    }
    return made;
}

QLabel* label(QWidget* parent, double scale = 1, double opacity = 1) {
    return styled(new QLabel(parent), scale, opacity);
}

// Names can be longer than the sheet is wide: they are cut in the middle, keeping the
// beginning and the extension, with the whole name in the tooltip.
ElidedLabel* elided(Qt::TextElideMode mode, QWidget* parent, double scale, double opacity = 1) {
    return styled(new ElidedLabel(mode, parent), scale, opacity);
}

QToolButton* pageButton(const QString& symbol, const QString& help, const QString& name,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbols::icon(symbol, parent->palette().color(QPalette::WindowText), 14));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

// The last component of the original's name as it is; "/" for the placeholder of a job that
// has left the list.
QString fileName(const std::filesystem::path& source) {
    const auto name = source.filename();
    return QString::fromStdString(name.empty() ? source.string() : name.string());
}

// The video's share copy when it is the copy shown: videos compare in players, not as stills.
std::optional<Candidate> videoCopy(const Job& job, const PreviewChoices& choices) {
    std::optional<std::string_view> artifact;
    if (job.response && job.response->artifact)
        artifact = *job.response->artifact;
    const auto kind = SourceKind::classify(job.source.filename().native(), artifact);
    if (kind.kind != SourceKind::Case::video || choices.showing != PreviewSlot::result())
        return std::nullopt;
    return Candidate::make(job.scratch, job.response);
}

// The job's original as the engine's last look found it, judged as saving judges it: the
// window never waits on the original's file system.
SourceCheck::Verdict originalNow(const Job& job) {
    return SourceCheck::of(job.sourceStanding);
}

// A job that ended without a copy, as a refused save leaves it, says why rather than offer a
// pick it no longer has.
std::optional<QString> endedWithout(const Job& job) {
    if ((job.state != JobState::failed && job.state != JobState::skipped) || job.detail.empty())
        return std::nullopt;
    return text(job.detail);
}

}  // namespace

PreviewSheet::PreviewSheet(const UUID& jobID, WindowQueue& queue, QWidget* parent)
    : QDialog(parent), jobID_(jobID), queue_(queue), loader_(new PairLoader(this)) {
    setWindowTitle("Preview");
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    headline_ = elided(Qt::ElideMiddle, this, 1.15);
    auto font = headline_->font();
    font.setWeight(QFont::DemiBold);
    headline_->setFont(font);
    column->addWidget(headline_, 0, Qt::AlignHCenter);
    area_ = new PreviewArea(this);
    column->addWidget(area_, 1);
    column->addWidget(makePageRow());
    column->addWidget(makeChoiceRow());
    column->addWidget(makeNote(), 0, Qt::AlignHCenter);
    column->addLayout(makeCaptionRow());
    column->addLayout(makeButtonRow());
    connect(loader_, &PairLoader::changed, this, &PreviewSheet::render);
    connect(loader_, &PairLoader::pagesCounted, this, &PreviewSheet::pagesCounted);
    connect(area_->comparison(), &ComparisonView::comparisonChanged, this, [this] {
        comparison_ = area_->comparison()->comparison();
        refresh();
    });
    connect(area_, &PreviewArea::videoHintChanged, this, &PreviewSheet::refresh);
    connect(&queue_, &WindowQueue::changed, this, &PreviewSheet::refresh);
    requested_ = job().chosen;
    refresh();
    TabOrder::followLayout(*this);
}

PreviewSheet::~PreviewSheet() = default;

QWidget* PreviewSheet::makePageRow() {
    pageRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(pageRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    previous_ = pageButton("chevron.left", "Previous page (\u2190)", "Previous page", pageRow_);
    next_ = pageButton("chevron.right", "Next page (\u2192)", "Next page", pageRow_);
    connect(previous_, &QToolButton::clicked, this,
            [this] { setComparison(comparison_.turning(-1)), refresh(); });
    connect(next_, &QToolButton::clicked, this,
            [this] { setComparison(comparison_.turning(1)), refresh(); });
    pageLabel_ = label(pageRow_, 0.95);
    pageLabel_->setMinimumWidth(84);
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLoading_ = new QProgressBar(pageRow_);
    pageLoading_->setRange(0, 0);
    pageLoading_->setTextVisible(false);
    pageLoading_->setFixedSize(pageLoadingWidth, 6);
    auto policy = pageLoading_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    pageLoading_->setSizePolicy(policy);
    row->addStretch();
    row->addSpacing(pageLoadingWidth + row->spacing());
    row->addWidget(previous_);
    row->addWidget(pageLabel_);
    row->addWidget(next_);
    row->addWidget(pageLoading_);
    row->addStretch();
    return pageRow_;
}

QWidget* PreviewSheet::makeChoiceRow() {
    choiceRow_ = new QWidget(this);
    choiceLayout_ = new QHBoxLayout(choiceRow_);
    choiceLayout_->setContentsMargins(0, 0, 0, 0);
    choiceLayout_->setSpacing(12);
    choiceLayout_->addStretch();
    choiceLayout_->addStretch();
    return choiceRow_;
}

QWidget* PreviewSheet::makeNote() {
    note_ = new QWidget(this);
    auto* row = new QHBoxLayout(note_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = label(note_);
    symbol->setPixmap(Symbols::pixmap("info.circle", Brand::textAt(palette(), 0.55), 14));
    noteText_ = label(note_, 0.95, 0.55);
    row->addWidget(symbol);
    row->addWidget(noteText_);
    return note_;
}

QBoxLayout* PreviewSheet::makeCaptionRow() {
    captionRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    captionRow_->setSpacing(captionSpacing);
    caption_ = label(this, 0.85, 0.55);
    caption_->setWordWrap(true);
    savesAs_ = elided(Qt::ElideMiddle, this, 0.85, 0.55);
    captionRow_->addWidget(caption_);
    captionRow_->addStretch();
    captionRow_->addWidget(savesAs_);
    return captionRow_;
}

// The hint and the saved name share a line while both fit, and take one line each when they do
// not; then the hint wraps where it alone is wider, and the saved name is cut, with its whole
// text in its tooltip.
void PreviewSheet::fitCaptionRow() {
    const auto margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int hintWidth = caption_->fontMetrics().horizontalAdvance(caption_->text()) + 1;
    int wanted = caption_->isHidden() ? 0 : hintWidth;
    if (!savesAs_->isHidden())
        wanted += savesAs_->sizeHint().width() + (wanted > 0 ? captionSpacing : 0);
    const bool stacked = wanted > room;
    captionRow_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    captionRow_->setSpacing(stacked ? stackedCaptionSpacing : captionSpacing);
    caption_->setMinimumWidth(stacked ? 0 : hintWidth);
    savesAs_->setAlignment(Qt::AlignVCenter | (stacked ? Qt::AlignLeft : Qt::AlignRight));
}

void PreviewSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitCaptionRow();
}

QHBoxLayout* PreviewSheet::makeButtonRow() {
    auto* row = new QHBoxLayout;
    done_ = new QPushButton("Done", this);
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(this);
    save_->setDefault(true);
    save_->setMinimumHeight(28);
    Brand::makeProminent(*save_);
    connect(save_, &QPushButton::clicked, this, &PreviewSheet::save);
    row->addWidget(done_);
    row->addStretch();
    row->addWidget(save_);
    return row;
}

Job PreviewSheet::job() const {
    if (const auto* found = queue_.job(jobID_))
        return *found;
    return Job(randomUUID(), "/");
}

void PreviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (opened_)
        return;
    opened_ = true;
    area_->setFocus(Qt::OtherFocusReason);
    queue_.previewOpened(jobID_);
}

// Every change of the queue, the comparison or the shown copy: a load when the load key
// changed, or when the original a picture could not be drawn without is back, then everything
// is drawn again.
void PreviewSheet::refresh() {
    const auto shownJob = job();
    const PreviewChoices choices(shownJob, requested_);
    const LoadKey key{choices.showing, comparison_.pages().index()};
    // A picture that could not be drawn while its original was away is drawn once it is back.
    const auto was = std::exchange(standing_, shownJob.sourceStanding);
    const bool back = was != SourceStanding::asRead && standing_ == SourceStanding::asRead;
    if (key != loadKey_ || (back && !loader_->pair())) {
        loadKey_ = key;
        load(shownJob, choices, videoCopy(shownJob, choices).has_value());
    }
    render();
}

void PreviewSheet::load(const Job& shownJob, const PreviewChoices& choices, bool video) {
    const auto candidate =
        video || !choices.showing ? std::nullopt : shownJob.candidate(*choices.showing);
    if (!candidate)
        return loader_->load(std::nullopt);
    setComparison(comparison_.showing(candidate->isPDF()));
    // Turning from a PDF to an image starts again at page 1: that is what this load shows.
    loadKey_->page = comparison_.pages().index();
    const auto scale = devicePixelRatioF();
    loader_->load(PairRequest{shownJob.source, *candidate, comparison_.pages().index(),
                              Size{area_->width() * scale, area_->height() * scale}});
}

void PreviewSheet::render() {
    const auto shownJob = job();
    const PreviewChoices choices(shownJob, requested_);
    const auto video = videoCopy(shownJob, choices);
    const auto original = originalNow(shownJob);
    shown_ = choices.showing;
    renderArea(shownJob, choices, video, original);
    renderPages();
    renderChoices(choices);
    renderTexts(shownJob, choices, video.has_value(), original);
    orderTabs();
}

void PreviewSheet::orderTabs() {
    if (orderedVideo_ == area_->video() && orderedChoices_ == choices_.size())
        return;
    orderedVideo_ = area_->video();
    orderedChoices_ = choices_.size();
    TabOrder::followLayout(*this);
}

void PreviewSheet::renderArea(const Job& shownJob, const PreviewChoices& choices,
                              const std::optional<Candidate>& video,
                              SourceCheck::Verdict original) {
    if (video) {
        if (!ScratchLayout::isResultName(video->result.artifact.value_or("")))
            return area_->showPlaceholder(PairLoader::unavailableSentence);
        if (const auto problem = PreviewOriginal::problem(original))
            return area_->showPlaceholder(*problem);
        return area_->showVideo(shownJob.source, video->artifact());
    }
    if (const auto& pair = loader_->pair()) {
        auto* view = area_->comparison();
        view->setTitles("Original", text(choices.showingTitle().value_or("Copy")));
        view->setOriginalNote(originalNote(original));
        if (!view->pair() || view->pair()->id != pair->id)
            view->setPair(*pair);
        return area_->showComparison();
    }
    if (!choices.showing && choices.making)
        return area_->showMaking(text(choices.making->sentence), choices.making->fraction);
    if (!choices.showing)
        return area_->showPlaceholder(endedWithout(shownJob).value_or(nothingToCompare));
    // A load that ended without a pair says why instead of loading for ever: a picture whose
    // original is away cannot be drawn beside its copy, which is intact all the same.
    if (loader_->loading())
        return area_->showMaking(PairLoader::loadingSentence, std::nullopt);
    if (const auto away = PreviewOriginal::withheld(original))
        return area_->showPlaceholder(*away);
    area_->showPlaceholder(loader_->unavailable().value_or(PairLoader::unavailableSentence));
}

QString PreviewSheet::originalNote(SourceCheck::Verdict original) const {
    if (!loader_->waitingForOriginal())
        return {};
    if (loader_->originalSilent() || original == SourceCheck::Verdict::silent)
        return text(Refusals::originalSilentRow);
    return PairLoader::originalLoadingSentence;
}

void PreviewSheet::renderPages() {
    const auto& pages = comparison_.pages();
    pageRow_->setVisible(loader_->pair().has_value() && pages.count() >= 2);
    previous_->setEnabled(pages.canGoBack());
    next_->setEnabled(pages.canGoForward());
    pageLabel_->setText("Page " + text(pages.label()));
    pageLoading_->setVisible(loader_->loading());
}

void PreviewSheet::renderChoices(const PreviewChoices& choices) {
    const auto& offered = choices.choices;
    while (choices_.size() > offered.size()) {
        choices_.back()->hide();
        choices_.back()->deleteLater();
        choices_.pop_back();
    }
    while (choices_.size() < offered.size()) {
        auto* button = new ChoiceButton(choiceRow_);
        connect(button, &ChoiceButton::clicked, this, [this, button] { pick(button->choice()); });
        choiceLayout_->insertWidget(int(choices_.size()) + 1, button);
        choices_.push_back(button);
    }
    for (std::size_t i = 0; i < offered.size(); ++i)
        choices_[i]->setChoice(offered[i], offered[i].slot == choices.showing);
    choiceRow_->setVisible(!offered.empty());
}

void PreviewSheet::renderTexts(const Job& shownJob, const PreviewChoices& choices, bool video,
                               SourceCheck::Verdict original) {
    headline_->setText(fileName(shownJob.source));
    // A copy that cannot be saved now says why in its note, unless the comparison's place says
    // it: a video's, a picture's that could not be loaded, or the original's side of a pair
    // shown without it.
    const bool saves = choices.showing && PreviewOriginal::offersSave(original);
    const bool pictureSays = (!loader_->pair() && !loader_->loading()) ||
                             originalNote(original) == text(Refusals::originalSilentRow);
    auto note = choices.note;
    if (choices.showing && !saves && !video)
        note = pictureSays ? std::nullopt : PreviewOriginal::withheld(original);
    note_->setVisible(note.has_value());
    noteText_->setText(text(note.value_or("")));
    auto* players = video ? area_->video() : nullptr;
    caption_->setText(players ? players->hint() : text(comparison_.caption()));
    area_->setHint(caption_->text());
    // How to use a comparison means nothing while none is on show.
    caption_->setVisible(area_->comparesNow());
    savesAs_->setVisible(saves && choices.savesAs.has_value());
    if (choices.savesAs)
        savesAs_->setText(text(choices.savesAs->line()));
    fitCaptionRow();
    save_->setVisible(saves);
    save_->setText(buttonTitle(choices.saveTitle));
    save_->setToolTip(text(SaveHint::one(choices.savesAs)));
}

void PreviewSheet::setComparison(const PreviewComparison& comparison) {
    comparison_ = comparison;
    area_->comparison()->setComparison(comparison);
}

// The loader shows the last page there is when the page asked for is past it; the stepper
// follows without loading again.
void PreviewSheet::pagesCounted(int count) {
    setComparison(comparison_.counting(count));
    if (loadKey_)
        loadKey_->page = comparison_.pages().index();
    render();
}

void PreviewSheet::pick(const PreviewChoices::Choice& choice) {
    if (choice.isSelectable) {
        requested_ = choice.slot;
        queue_.choose(jobID_, choice.slot);
        refresh();
    } else if (choice.isRequestable && choice.slot.alternative) {
        queue_.requestAlternative(jobID_, *choice.slot.alternative);
    }
}

void PreviewSheet::save() {
    if (queue_.save(jobID_, shown_, false))
        accept();
}

}  // namespace veltrin
