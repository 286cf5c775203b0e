/*
 * Builds the page for an open library without books, together with the add-books card in its
 * middle. Free functions turn counts into titles, lines and button texts, and the widgets only lay
 * these out, so the wording can be checked without a window. The card holds no import state of its
 * own: clicks go to the WorkspaceViewModel, and the model's change signals lead to refresh(),
 * which reads everything again and picks one of three areas to show. The format notice follows the
 * model's scan report in the same way. Both widgets keep a plain pointer to the model, which
 * therefore has to outlive them.
 */
#include "app/EmptyLibraryState.h"

#include "app/LibraryFolderReveal.h"
#include "app/OnboardingActions.h"
#include "app/OnboardingCardStyle.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

// The order of the tests is the rule: an outcome wins over a running import, and the add buttons
// come last. With both flags true the result is summary, so an outcome stays in view until it is
// dismissed.
AddBooksActionArea addBooksActionArea(bool hasSummary, bool hasProgress)
{
    if (hasSummary)
        return AddBooksActionArea::summary;
    if (hasProgress)
        return AddBooksActionArea::progress;
    return AddBooksActionArea::buttons;
}

// A total below 1 means that there is nothing to measure against yet, so done is ignored and the
// text carries no numbers. With done 3 and total 12 the result is a determinate bar and "Adding
// books · 3 / 12".
ImportProgressTexts importProgressTexts(std::int64_t done, std::int64_t total)
{
    if (total < 1)
        return {true, QStringLiteral("Preparing\u2026")};
    return {false, QStringLiteral("Adding books \u00b7 %1 / %2").arg(done).arg(total)};
}

// Each count is tested separately, so several lines can stand under one headline. With nothing
// imported, 2 coming soon and 1 failed, the headline is "Nothing readable yet", followed by the
// coming-soon line, the failed line and then the lines for the files not added.
ImportSummaryTexts importSummaryTexts(const LibraryImportSummary& summary)
{
    ImportSummaryTexts texts;
    // Imported books decide the headline before anything else: 1 imported and 4 coming soon still
    // reads "Added 1 book", and the 4 appear in a line below.
    if (summary.imported >= 1)
        texts.headline = QStringLiteral("Added %1 %2")
                             .arg(summary.imported)
                             .arg(summary.imported == 1 ? QStringLiteral("book") : QStringLiteral("books"));
    else if (summary.comingSoon >= 1)
        texts.headline = QStringLiteral("Nothing readable yet");
    else
        texts.headline = QStringLiteral("No books found");
    if (summary.comingSoon >= 1)
        texts.lines << QStringLiteral("%1 in formats we will support soon. They are kept in your library.")
                           .arg(summary.comingSoon);
    if (summary.skippedNonBooks >= 1)
        texts.lines << QStringLiteral("%1 skipped because they are not books.").arg(summary.skippedNonBooks);
    if (summary.failed >= 1)
        texts.lines << QStringLiteral("%1 could not be added.").arg(summary.failed);
    // Which ones and why, so that nothing goes without a word.
    texts.lines << summary.notAddedLines(ImportSummaryTexts::notAddedShown);
    // Coming-soon files count as added here, because they are kept in the library. So 0 imported
    // and 2 coming soon gives "Continue", while 0 and 0 gives "Try Again" even when files were
    // skipped or failed.
    texts.buttonTitle =
        summary.imported + summary.comingSoon < 1 ? QStringLiteral("Try Again") : QStringLiteral("Continue");
    return texts;
}

// Returns one paragraph, or two when at least one file is waiting. refreshNotice() relies on this
// order: the fixed text at index 0, the count at index 1.
QStringList emptyLibraryNotice(std::int64_t comingSoonFiles)
{
    QStringList paragraphs{QStringLiteral(
        "For now Quirefold opens PDF only. EPUB, MOBI, FB2 and other book formats are coming soon, so you can "
        "add them to your library already.")};
    if (comingSoonFiles >= 1)
        paragraphs << QStringLiteral("%1 in your library are waiting for support.").arg(comingSoonFiles);
    return paragraphs;
}

QString AddBooksButtons::addFilesTitle()
{
    return QStringLiteral("Add Files\u2026");
}

QString AddBooksButtons::addFolderTitle()
{
    return QStringLiteral("Add Folder\u2026");
}

namespace {

// A bordered-prominent, accent-tinted, large button; its colours follow the palette.
class OnboardingButton : public QPushButton {
public:
    // Auto-default is switched off so that Enter in a dialog does not press this button merely
    // because it has the focus. The colours have to be set here as well, since changeEvent()
    // reacts to later palette changes only.
    OnboardingButton(const QString& title, QWidget* parent)
        : QPushButton(title, parent)
    {
        setAutoDefault(false);
        setMinimumHeight(32);
        applyColours();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QPushButton::changeEvent(event);
        // Setting a style sheet can itself bring a palette change to the button. Without the
        // m_applying test that event would call applyColours() again from inside its own
        // setStyleSheet().
        if (event->type() == QEvent::PaletteChange && !m_applying)
            applyColours();
    }

private:
    void applyColours()
    {
        m_applying = true;
        // The colours are taken from the parent, because the style sheet set below alters how this
        // button itself is coloured. The button's own palette serves when there is no parent.
        const QPalette& around = parentWidget() ? parentWidget()->palette() : palette();
        const QColor accent = accentColor(around);
        // White text on the raw accent read 2.7:1 in the dark: the face is the prominent
        // buttons' accent, darkened until the text reads.
        const QColor face = ProminentButton::fillColor(around, true);
        // The inner arg() calls finish the rgba() text first, and the outer call then fills its
        // three places in one pass. darker(120) divides the brightness by 1.2, so a value of 240
        // becomes 200 while the button is pressed.
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                                     " padding: 4px 14px; }"
                                     "QPushButton:pressed { background: %2; }"
                                     "QPushButton:disabled { background: %3; color: rgba(255, 255, 255, 0.6); }")
                          .arg(face.name(), face.darker(120).name(),
                               // Faded, so it reads as disabled on light and dark windows alike.
                               QStringLiteral("rgba(%1, %2, %3, 0.35)")
                                   .arg(accent.red())
                                   .arg(accent.green())
                                   .arg(accent.blue())));
        m_applying = false;
    }

    bool m_applying = false;
};

QPushButton* prominentButton(const QString& title, QWidget* parent)
{
    return new OnboardingButton(title, parent);
}

// Word wrap lets the label grow in height instead of forcing its column wider, and the top
// alignment keeps the text at the upper edge when the layout gives it more height than it needs.
// The parent owns the label.
QLabel* centredLabel(const QString& text, TextStyle style, QuirefoldPalette::TextLevel level, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, level, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ImportProgressView::ImportProgressView(QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("importProgressBar"));
    // The bar's own percentage is hidden because the label below tells the counts.
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_label = centredLabel(QString(), TextStyle::subheadline, QuirefoldPalette::TextLevel::secondary, this);
    m_label->setObjectName(QStringLiteral("importProgressText"));
    stack->addWidget(m_bar, 0, Qt::AlignHCenter);
    stack->addWidget(m_label);
}

// Can be called repeatedly and in either direction between the two modes, since each call sets the
// range anew.
void ImportProgressView::setProgress(std::int64_t done, std::int64_t total)
{
    const ImportProgressTexts texts = importProgressTexts(done, total);
    if (texts.indeterminate) {
        // A range of 0 to 0 is how QProgressBar is told to show a busy indicator instead of a
        // share.
        m_bar->setRange(0, 0);
    } else {
        // QProgressBar counts in int; the counts of files stay far below its range.
        m_bar->setRange(0, int(total));
        // The range has to be set before the value, as QProgressBar ignores a value outside its
        // range. For the same reason done is capped: 13 of 12 fills the bar at 12 instead of
        // leaving it where it was, although the text still shows 13.
        m_bar->setValue(int(std::min(done, total)));
    }
    m_label->setText(texts.text);
}

ImportSummaryView::ImportSummaryView(QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* texts = new QWidget(this);
    auto* textStack = new QVBoxLayout(texts);
    textStack->setContentsMargins(0, 0, 0, 0);
    textStack->setSpacing(4);
    m_headline = centredLabel(QString(), TextStyle::headline, QuirefoldPalette::TextLevel::primary, texts);
    m_headline->setObjectName(QStringLiteral("importSummaryHeadline"));
    // The label's own font is copied and only its weight changed, so the size of the headline
    // style is kept.
    QFont font = m_headline->font();
    font.setWeight(QFont::DemiBold);
    m_headline->setFont(font);
    textStack->addWidget(m_headline);
    // The lines get a container of their own, so that setSummary() can delete every label directly
    // inside it without touching the headline.
    m_lines = new QWidget(texts);
    auto* lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    textStack->addWidget(m_lines);
    stack->addWidget(texts);
    m_button = prominentButton(QString(), this);
    m_button->setObjectName(QStringLiteral("importSummaryButton"));
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, &ImportSummaryView::dismissed);
}

// Replaces whatever an earlier summary showed, so it may be called again with the same or another
// outcome.
void ImportSummaryView::setSummary(const LibraryImportSummary& summary)
{
    const ImportSummaryTexts texts = importSummaryTexts(summary);
    m_headline->setText(texts.headline);
    // The old labels are deleted at once, not later, so that lineTexts() never sees them beside
    // the new ones. A deleted widget leaves its layout by itself.
    qDeleteAll(m_lines->findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    for (const QString& line : texts.lines)
        m_lines->layout()->addWidget(
            centredLabel(line, TextStyle::subheadline, QuirefoldPalette::TextLevel::secondary, m_lines));
    m_button->setText(texts.buttonTitle);
}

// Reads the labels back instead of keeping a second copy of the texts. Children are listed in the
// order they were created, which is the order setSummary() added them.
QStringList ImportSummaryView::lineTexts() const
{
    QStringList texts;
    for (QLabel* label : m_lines->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

// Builds all three action areas once and leaves it to refresh() to show one of them. The calls to
// refresh() and applyLook() have to stay at the end, because they use the child widgets made
// above.
AddBooksCard::AddBooksCard(WorkspaceViewModel& model, bool isEnabled, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_enabled(isEnabled)
{
    setObjectName(QStringLiteral("addBooksCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new OnboardingCardFrame(this);
    outer->addWidget(m_frame);

    auto* stack = new QVBoxLayout(m_frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(16);
    m_icon = new TintedIconView(AppIcon(AppIcon::bookPlus).image(), OnboardingCardLook::iconSize, m_frame);
    heading->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* headingTexts = new QVBoxLayout;
    headingTexts->setSpacing(4);
    m_title = new QLabel(QStringLiteral("Add Your Books"), m_frame);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = TextStyles::font(TextStyle::headline);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    auto* subtitle =
        new StyledLabel(QStringLiteral("Pick files and folders as they are. Folders keep their structure."),
                        TextStyle::subheadline, QuirefoldPalette::TextLevel::secondary, m_frame);
    subtitle->setWordWrap(true);
    headingTexts->addWidget(m_title);
    headingTexts->addWidget(subtitle);
    heading->addLayout(headingTexts, 1);
    stack->addLayout(heading);

    m_buttons = new QWidget(m_frame);
    auto* buttons = new QVBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    m_addFiles = prominentButton(AddBooksButtons::addFilesTitle(), m_buttons);
    m_addFiles->setObjectName(QStringLiteral("addFilesButton"));
    // The accessible names leave out the ellipsis that the visible titles carry.
    m_addFiles->setAccessibleName(QStringLiteral("Add Files"));
    m_addFolder = prominentButton(AddBooksButtons::addFolderTitle(), m_buttons);
    m_addFolder->setObjectName(QStringLiteral("addFolderButton"));
    m_addFolder->setAccessibleName(QStringLiteral("Add Folder"));
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_addFiles);
    buttonRow->addWidget(m_addFolder);
    buttonRow->addStretch(1);
    buttons->addLayout(buttonRow);
    buttons->addWidget(centredLabel(QStringLiteral("Files are copied, so your originals stay where they are. Prefer "
                                                   "to move them yourself? Open your library folder and put them "
                                                   "there."),
                                    TextStyle::footnote, QuirefoldPalette::TextLevel::secondary, m_buttons));
    stack->addWidget(m_buttons);

    m_progress = new ImportProgressView(m_frame);
    stack->addWidget(m_progress);
    m_summary = new ImportSummaryView(m_frame);
    stack->addWidget(m_summary);

    m_location = new QWidget(m_frame);
    m_location->setObjectName(QStringLiteral("libraryLocationLine"));
    auto* locationRow = new QHBoxLayout(m_location);
    locationRow->setContentsMargins(0, 0, 0, 0);
    locationRow->setSpacing(8);
    locationRow->addStretch(1);
    locationRow->addWidget(new StyledLabel(QStringLiteral("Your library is in"), TextStyle::body,
                                           QuirefoldPalette::TextLevel::secondary, m_location),
                           0, Qt::AlignVCenter);
    locationRow->addStretch(1);
    stack->addWidget(m_location);

    connect(m_addFiles, &QPushButton::clicked, this, [this] { m_model->addBooks(); });
    connect(m_addFolder, &QPushButton::clicked, this, [this] { m_model->addBookFolder(); });
    // Dismissing only clears the summary in the model. The card itself changes when
    // lastImportSummaryChanged arrives at refresh(), which then finds no summary and falls back to
    // progress or the buttons.
    connect(m_summary, &ImportSummaryView::dismissed, this, [this] { m_model->setLastImportSummary(std::nullopt); });
    connect(m_model, &WorkspaceViewModel::importProgressChanged, this, &AddBooksCard::refresh);
    connect(m_model, &WorkspaceViewModel::lastImportSummaryChanged, this, &AddBooksCard::refresh);
    connect(m_model, &WorkspaceViewModel::accessChanged, this, &AddBooksCard::refresh);

    m_frame->setCardEnabled(m_enabled);
    // Disabling the frame disables all its children too, which is what makes the buttons inert;
    // setCardEnabled() is told the same flag separately.
    m_frame->setEnabled(m_enabled);
    refresh();
    applyLook();
}

AddBooksActionArea AddBooksCard::actionArea() const
{
    return addBooksActionArea(m_model->lastImportSummary().has_value(), m_model->importProgress().has_value());
}

// Safe to run for any of the connected signals, as it works from the model's present state and not
// from what changed.
void AddBooksCard::refresh()
{
    const AddBooksActionArea area = actionArea();
    m_summary->setVisible(area == AddBooksActionArea::summary);
    m_progress->setVisible(area == AddBooksActionArea::progress);
    m_buttons->setVisible(area == AddBooksActionArea::buttons);
    // The area is summary or progress only when the matching optional holds a value, so the
    // dereferences below rest on actionArea() having been asked in this same call.
    if (area == AddBooksActionArea::summary)
        m_summary->setSummary(*m_model->lastImportSummary());
    if (area == AddBooksActionArea::progress)
        m_progress->setProgress(m_model->importProgress()->done, m_model->importProgress()->total);

    const auto& access = m_model->access();
    const QString folder =
        access ? QDir(access->rootURL()).filePath(QString::fromLatin1(LibraryLayout::libraryFolderName)) : QString();
    // A reveal button keeps the folder it was made with, so another library needs a new button.
    // When the library changes from one folder to another, this block deletes the old button and
    // the next one makes its successor in the same pass; when the library closes, only the
    // deletion happens.
    if (m_reveal && (!access || m_reveal->libraryURL() != folder)) {
        delete m_reveal;
        m_reveal = nullptr;
    }
    if (access && !m_reveal) {
        m_reveal = new LibraryFolderRevealButton(folder, LibraryFolderRevealButton::Presentation::path, m_location);
        auto* row = static_cast<QHBoxLayout*>(m_location->layout());
        // The row holds a stretch at 0, the text at 1 and a closing stretch. Index 2 puts the
        // button right after the text and before that closing stretch, so both stay centred
        // together.
        row->insertWidget(2, m_reveal, 0, Qt::AlignVCenter);
    }
    m_location->setVisible(access.has_value());
}

void AddBooksCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// Takes the colour from the card's palette and writes it to the title's. The card's own palette is
// not touched, so this does not set off its changeEvent() again.
void AddBooksCard::applyLook()
{
    const OnboardingCardLook look = OnboardingCardLook::forEnabled(m_enabled);
    m_icon->setTint(look.accentIcon ? TintedIconView::Tint::accent : TintedIconView::Tint::secondary);
    QPalette titlePalette = m_title->palette();
    const QColor colour = QuirefoldPalette::textColor(
        palette(), look.primaryTitle ? QuirefoldPalette::TextLevel::primary : QuirefoldPalette::TextLevel::secondary);
    titlePalette.setColor(QPalette::WindowText, colour);
    // A card that is not enabled also disables its title label. The disabled group gets the same
    // colour, so the look alone decides how dim the title is.
    titlePalette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    m_title->setPalette(titlePalette);
}

EmptyLibraryState::EmptyLibraryState(WorkspaceViewModel& model, QWidget* parent)
    : CenteredColumnPage(contentWidth, parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("emptyLibraryState"));
    auto* stack = columnLayout();
    stack->setSpacing(28);

    auto* header = new QWidget(column());
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(0, 0, 0, 0);
    headerStack->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Your Library Is Ready"), header);
    title->setObjectName(QStringLiteral("emptyLibraryTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(34);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    headerStack->addWidget(title);
    headerStack->addWidget(
        centredLabel(QStringLiteral("Add your books next. Choose everything just as it is, files and folders alike."),
                     TextStyle::title3, QuirefoldPalette::TextLevel::secondary, header));
    stack->addWidget(header);

    m_card = new AddBooksCard(model, true);
    // The two callbacks do nothing, as this page belongs to a library that is already open.
    m_onboarding = new OnboardingActions(
        true, [] {}, [] {}, m_card, column());
    stack->addWidget(m_onboarding);

    auto* notice = new QWidget(column());
    auto* noticeStack = new QVBoxLayout(notice);
    // (560 - 520) / 2 leaves 20 pixels on either side, which makes the notice narrower than the
    // column around it.
    const int noticeInset = (contentWidth - noticeWidth) / 2;
    noticeStack->setContentsMargins(noticeInset, 0, noticeInset, 0);
    noticeStack->setSpacing(4);
    m_notice = centredLabel(QString(), TextStyle::footnote, QuirefoldPalette::TextLevel::secondary, notice);
    m_waiting = centredLabel(QString(), TextStyle::footnote, QuirefoldPalette::TextLevel::secondary, notice);
    m_waiting->setObjectName(QStringLiteral("comingSoonWaiting"));
    noticeStack->addWidget(m_notice);
    noticeStack->addWidget(m_waiting);
    stack->addWidget(notice);

    connect(m_model, &WorkspaceViewModel::scanReportChanged, this, &EmptyLibraryState::refreshNotice);
    // The signal tells of later scans only, so the first text has to be fetched here.
    refreshNotice();
}

QStringList EmptyLibraryState::noticeTexts() const
{
    QStringList texts{m_notice->text()};
    // Asks isHidden() and not isVisible(), which would be false for as long as the page itself is
    // not on screen.
    if (!m_waiting->isHidden())
        texts << m_waiting->text();
    return texts;
}

void EmptyLibraryState::refreshNotice()
{
    const QStringList paragraphs = emptyLibraryNotice(m_model->scanReport().comingSoonFiles);
    m_notice->setText(paragraphs.value(0));
    // value() gives an empty string for a missing index, so a notice of one paragraph clears the
    // old count before the label is hidden.
    m_waiting->setText(paragraphs.value(1));
    m_waiting->setVisible(paragraphs.size() > 1);
}

}  // namespace qf
