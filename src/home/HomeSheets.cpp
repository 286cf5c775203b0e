/*
 * Builds the home's dialogs: resolving a duplicate PDF, renaming a display title and editing a
 * shelf. The widgets hold the choices being made and pass them on through the model, a callback or
 * signals, while rules such as whether saving is allowed come from separate state types. The
 * duplicate sheet writes its choices into its state and then redraws its toggles from it, and it
 * closes when the model no longer has a candidate. The title and shelf editors report their result
 * and leave closing to whoever listens.
 */
#include "HomeSheets.h"

#include "CoverImageCache.h"
#include "CoverPainting.h"
#include "HomeStyle.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/IconImage.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StyledLabel.h"
#include "model/ShelfIcon.h"
#include "store/LibraryStore.h"
#include "workspace/StoreContinuation.h"
#include "workspace/WorkspaceViewModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace qf {

namespace {

// The sheets' texts wrap to the sheet's width.
QLabel* wrappingLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    using QuirefoldPalette::TextLevel;
    auto* label = new StyledLabel(text, font, secondary ? TextLevel::secondary : TextLevel::primary, parent);
    label->setWordWrap(true);
    return label;
}

// A card on a rounded fill of the quaternary level.
class CardFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // QFrame's own painting is not called, so a frame shape set on the card would not show.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, HomeStyle::fill(0, palette()));
    }
};

}  // namespace

// Shows one book's cover at a fixed size. The cache is held by reference and has to outlive the
// view. When the cache announces an image, the view repaints if the key is its own; a view without
// a key equals no announced key and so ignores them all.
BookCoverView::BookCoverView(Book book, std::optional<CoverKey> cover, QSize size, CoverImageCache& covers, QWidget* parent)
    : QWidget(parent)
    , m_book(std::move(book))
    , m_cover(std::move(cover))
    , m_size(size)
    , m_covers(covers)
{
    setFixedSize(size);
    setAccessibleName(QString());  // decorative
    connect(&m_covers, &CoverImageCache::imageReady, this, [this](const CoverKey& key) {
        if (key == m_cover)
            update();
    });
}

void BookCoverView::paintEvent(QPaintEvent*)
{
    // Painting never waits for an image: it draws what the cache has now, passing a null image if
    // there is none, and asks for the cover. The imageReady connection from the constructor brings
    // the view back here once the image has arrived.
    QPainter p(this);
    QImage image;
    if (m_cover) {
        auto found = m_covers.cached(*m_cover);
        if (found.state == CoverImageCache::Lookup::State::image)
            image = found.image;
        m_covers.request(this, {*m_cover});
    }
    CoverPainting::paintBookCover(p, QRectF(rect()), m_book, image, palette());
}

// Asks which of two copies to keep and which copy's title and author to use. The choices live in
// m_state and reach the model only through merge(). A null `covers` means the shared cache.
DuplicateResolutionSheet::DuplicateResolutionSheet(WorkspaceViewModel& model, const DuplicateCandidate& candidate,
                                                   CoverImageCache* covers, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_covers(covers ? *covers : CoverImageCache::shared())
    , m_state(candidate)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Duplicate PDF detected"));
    setMinimumWidth(920);
    setMaximumWidth(1100);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addWidget(wrappingLabel(QStringLiteral("Duplicate PDF detected"), HomeStyle::font(HomeStyle::Text::title2, QFont::Bold), this));
    column->addWidget(wrappingLabel(QStringLiteral("Choose the PDF to keep, then choose the best value for each metadata field. "
                                                "The other file moves to Quirefold/Trash; its Book ID remains preserved."),
                                 HomeStyle::font(HomeStyle::Text::body), this, true));
    // This row widget stays for the sheet's whole life while rebuildCards() replaces the cards
    // inside it, so the cards keep their place between the text and the buttons.
    m_cardRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_cardRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->setAlignment(Qt::AlignTop);
    column->addWidget(m_cardRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    m_merge = new ProminentButton(QStringLiteral("Merge copies"), this);
    // Neither is a default button: Return must not merge.
    for (QPushButton* button : {m_notNow, m_merge}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so clearing the
        // default flag alone would still let Return press one of them.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(m_notNow);
    buttons->addWidget(m_merge);
    column->addLayout(buttons);

    // Clearing the candidate is all this does; the sheet closes through the
    // duplicateCandidateChanged handler below.
    connect(m_notNow, &QPushButton::clicked, this, [this] { m_model.setDuplicateCandidate(std::nullopt); });
    connect(m_merge, &QPushButton::clicked, this, &DuplicateResolutionSheet::merge);
    // Escape puts the question off, as "Not now" does.
    connect(this, &QDialog::rejected, this, [this] {
        // Closing by accept() does not emit rejected, so this runs for a dismissal only. The check
        // avoids clearing a candidate that is already gone.
        if (m_model.duplicateCandidate())
            m_model.setDuplicateCandidate(std::nullopt);
    });
    connect(&model, &WorkspaceViewModel::duplicateCandidateChanged, this, [this] {
        // On Escape the dialog is hidden before rejected is emitted, so the candidate cleared by
        // that handler finds the sheet invisible here and does not accept a dialog that was just
        // rejected.
        if (!m_model.duplicateCandidate() && isVisible())
            accept();
    });
    connect(&model, &WorkspaceViewModel::booksChanged, this, [this] {
        // Both steps read the model's books, so a change can alter the cards as well as whether a
        // merge is possible.
        rebuildCards();
        lookUpLibrary();
    });
    rebuildCards();
    lookUpLibrary();
}

// Decides in two stages whether Merge is enabled: at once from the books the model lists, and if
// these do not hold both copies, later from a snapshot of the library.
void DuplicateResolutionSheet::lookUpLibrary()
{
    // The listed books may be one shelf's; the merge needs both copies in the whole library.
    const auto listed = m_state.cardBooks(m_model.books());
    // With a shelf open that holds just one of the copies this is 1, so Merge stays off until the
    // snapshot has answered.
    m_canMerge = listed.size() == 2;
    m_merge->setEnabled(m_canMerge);
    // Without a store there is nobody left to ask, and the merge stays off.
    if (m_canMerge || !m_model.store())
        return;
    // Heard by the sheet: a sheet closed before the answer simply never hears it.
    whenFinished(m_model.store()->snapshot(std::nullopt), this, [this](StoreOutcome<LibrarySnapshot> outcome) {
        if (!outcome.succeeded())
            return;  // the store's failure leaves the merge off
        const LibrarySnapshot& snapshot = *outcome.value;
        // The state asks for books by id; the lookup is a plain search through the snapshot that
        // returns a copy, or nothing for an unknown id.
        m_canMerge = m_state.canMerge([&snapshot](const Uuid& id) -> std::optional<Book> {
            for (const Book& book : snapshot.books)
                if (book.id == id)
                    return book;
            return std::nullopt;
        });
        m_merge->setEnabled(m_canMerge);
        // This has to come last: `snapshot` is a reference into the outcome, and the lookup above
        // reads through it.
        releaseOffMainThread(std::move(outcome));
    });
}

// Hands the three choices to the model. They are independent, so the kept PDF can be copy A while
// the title comes from copy B and the author from A again. The sheet stays open until the model
// drops the candidate.
void DuplicateResolutionSheet::merge()
{
    if (!m_canMerge)
        return;
    m_model.resolveDuplicate(m_state.canonicalID, m_state.titleID, m_state.authorID);
}

// Throws the cards away and builds new ones from the model's current books. The user's choices
// survive because they are kept in m_state and not in the checkboxes.
void DuplicateResolutionSheet::rebuildCards()
{
    // The cast relies on the constructor having given m_cardRow a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(m_cardRow->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted. The card takes
        // its child checkboxes and their connections with it.
        delete item->widget();
        delete item;
    }
    // These entries point at checkboxes that were just deleted, so they must go before
    // syncToggles() runs again.
    m_cards.clear();
    for (const Book& book : m_state.cardBooks(m_model.books())) {
        std::optional<CoverKey> cover;
        // Without library access there is no root to build a key from, and the cover view then
        // paints the book without an image.
        if (m_model.access())
            cover = CoverKey{m_model.access()->rootURL(), book.fingerprint};
        auto* card = new CardFrame(m_cardRow);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(14);
        auto* top = new QHBoxLayout;
        top->setSpacing(14);
        top->setAlignment(Qt::AlignTop);
        top->addWidget(new BookCoverView(book, cover, QSize(112, 156), m_covers, card),
                       0, Qt::AlignTop);
        auto* facts = new QVBoxLayout;
        facts->setSpacing(8);
        auto* keep = new QCheckBox(QStringLiteral("Keep this PDF"), card);
        facts->addWidget(keep);
        facts->addWidget(wrappingLabel(book.displayTitle(), HomeStyle::font(HomeStyle::Text::headline), card));
        QFont mono = HomeStyle::font(HomeStyle::Text::caption1);
        mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
        auto* fileName = wrappingLabel(book.fileName, mono, card);
        fileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addWidget(fileName);
        facts->addWidget(wrappingLabel(DuplicateResolutionState::sizeText(book.fileSize), HomeStyle::font(HomeStyle::Text::caption1), card));
        facts->addStretch(1);
        // The facts take all the width the fixed-size cover leaves.
        top->addLayout(facts, 1);
        column->addLayout(top);
        column->addWidget(new Divider(Qt::Horizontal, card));
        // Adds one metadata line, a toggle beside its name and value, and returns the toggle so
        // that it can be bound below. It captures the card and its column by reference, so it must
        // not be kept beyond this pass of the loop.
        auto field = [&](const QString& name, const QString& value) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->setAlignment(Qt::AlignTop);
            auto* toggle = new QCheckBox(card);
            // The toggle has no text of its own, so a screen reader needs this name, for example
            // "Use Title from this copy".
            toggle->setAccessibleName(QStringLiteral("Use %1 from this copy").arg(name));
            toggle->setToolTip(QStringLiteral("Use %1").arg(name));
            line->addWidget(toggle, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(wrappingLabel(name, HomeStyle::font(HomeStyle::Text::caption1, QFont::DemiBold), card));
            auto* valueLabel = wrappingLabel(value, HomeStyle::font(HomeStyle::Text::subheadline), card);
            valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(valueLabel);
            line->addLayout(texts, 1);
            column->addLayout(line);
            return toggle;
        };
        QCheckBox* title = field(QStringLiteral("Title"), DuplicateResolutionState::titleText(book));
        QCheckBox* author = field(QStringLiteral("Author"), DuplicateResolutionState::authorText(book));
        // The handlers run long after the loop's list of books is gone, so they capture a copy of
        // the id and not `book`.
        const Uuid id = book.id;
        // Each choice is a radio pair across the cards: on chooses this copy, off springs back.
        auto bind = [this, id](QCheckBox* box, Uuid DuplicateResolutionState::*choice) {
            // The member pointer lets one handler serve all three choices. The state changes first
            // and every card is then redrawn from it, which unchecks the other card's box.
            connect(box, &QCheckBox::toggled, this, [this, id, choice](bool on) {
                DuplicateResolutionState::setToggle(m_state.*choice, id, on);
                syncToggles();
            });
        };
        bind(keep, &DuplicateResolutionState::canonicalID);
        bind(title, &DuplicateResolutionState::titleID);
        bind(author, &DuplicateResolutionState::authorID);
        m_cards.push_back({id, keep, title, author});
        // Equal stretch gives the cards equal widths.
        row->addWidget(card, 1);
    }
    // New checkboxes start unchecked, so the current choices have to be shown once the cards are
    // all in m_cards.
    syncToggles();
}

// Makes every toggle show what m_state holds. A box is checked exactly when its card's book is the
// chosen one for that field.
void DuplicateResolutionSheet::syncToggles()
{
    for (const CardToggles& card : m_cards) {
        // Without the blockers setChecked() would emit toggled, whose handler changes the state
        // and calls this method again.
        const QSignalBlocker a(card.keep), b(card.title), c(card.author);
        card.keep->setChecked(m_state.canonicalID == card.bookID);
        card.title->setChecked(m_state.titleID == card.bookID);
        card.author->setChecked(m_state.authorID == card.bookID);
    }
}

// The title form without a window of its own. It reports either a trimmed title through save() or
// the wish for the extracted one through useExtractedTitle(), and changes no book itself.
DisplayTitleEditor::DisplayTitleEditor(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addWidget(wrappingLabel(QStringLiteral("Rename Display Title"), HomeStyle::font(HomeStyle::Text::title2, QFont::DemiBold), this));
    column->addWidget(wrappingLabel(QStringLiteral("This changes only the title shown by Quirefold. The PDF filename and embedded PDF "
                                                "metadata remain unchanged."),
                                 HomeStyle::font(HomeStyle::Text::body), this, true));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Display title"));
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    m_useExtracted = new QPushButton(QStringLiteral("Use Extracted Title"), this);
    // An auto-default button becomes the dialog's default while it has the focus; switching this
    // off leaves Return with Save.
    m_useExtracted->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_useExtracted);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // Runs on each edit and once at the end of the constructor, since the empty field has sent no
    // textChanged by then.
    auto sync = [this] { m_save->setEnabled(DisplayTitleState::canSave(m_field->text())); };
    connect(m_field, &QLineEdit::textChanged, this, sync);
    connect(m_useExtracted, &QPushButton::clicked, this, &DisplayTitleEditor::useExtractedTitle);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The text is checked again here, so the signal does not depend on the button's enabled
        // state being up to date.
        if (DisplayTitleState::canSave(m_field->text()))
            emit save(DisplayTitleState::trimmed(m_field->text()));
    });
    // Return in the field reaches the sheet, whose default button Save is (when enabled): a
    // second press of Save from the field's own Return saved the title twice.
    sync();
}

// Wraps the editor in a window-modal dialog and joins its two signals into one callback: no value
// means the extracted title, a value is the new title. The callback may be empty, and the sheet
// does not close itself after calling it.
DisplayTitleSheet::DisplayTitleSheet(const Book& book, std::function<void(std::optional<QString>)> save, QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Rename Display Title"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new DisplayTitleEditor(this);
    layout->addWidget(m_editor);
    // The editor is already connected, so setting the text also updates whether Save is enabled.
    m_editor->field()->setText(DisplayTitleState::seedTitle(book));
    // The keyboard in the title, which the sheet selects whole as it opens: typing replaces it.
    m_editor->field()->setFocus(Qt::OtherFocusReason);
    // The lambda keeps its own copy of the callback, so the caller's may go away while the sheet
    // is open.
    connect(m_editor, &DisplayTitleEditor::useExtractedTitle, this, [save] {
        if (save)
            save(std::nullopt);
    });
    connect(m_editor, &DisplayTitleEditor::save, this, [save](const QString& title) {
        if (save)
            save(title);
    });
}

namespace {

// One icon of the shelf editor's grid.
class IconCell : public QAbstractButton {
public:
    IconCell(QString name, QWidget* parent)
        : QAbstractButton(parent)
        , m_name(std::move(name))
    {
        setCheckable(true);
        setMinimumHeight(38);
        // The small minimum lets the cells share whatever width the grid has. A larger one could
        // push cells out of view, as the icon area has no horizontal scroll bar.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString title = ShelfIcon::titleForIconName(m_name);
        setToolTip(HomeStyle::plainToolTip(title));
        setAccessibleName(title);
    }
    const QString& name() const { return m_name; }
    QSize sizeHint() const override { return QSize(38, 38); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a point of inset keeps the one-point outline inside the widget, where it would
        // otherwise be cut off at the edges.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 7, 7);
        QColor accent = HomeStyle::accent(palette());
        if (isChecked()) {
            QColor faint = accent;
            faint.setAlphaF(0.2f);
            p.fillPath(path, faint);
            p.setPen(QPen(accent, 1));
        } else {
            p.fillPath(path, HomeStyle::quaternaryText(palette()));
            QColor line = HomeStyle::separator(palette());
            // Scales the separator's own transparency instead of replacing it: a line colour with
            // alpha 0.5 is drawn at 0.15.
            line.setAlphaF(line.alphaF() * 0.3f);
            p.setPen(QPen(line, 1));
        }
        p.drawPath(path);
        const IconImage image = ShelfIconView::image(m_name, std::nullopt);
        const double dpr = devicePixelRatioF();
        const QRectF icon(r.center().x() - 9.5, r.center().y() - 9.5, 19, 19);
        // The icon is rendered in device pixels and drawn into 19 points, so it stays sharp on
        // dense screens: at a ratio of 2 it is rendered at 38 by 38.
        p.drawImage(icon, renderIcon(image, QSize(int(19 * dpr), int(19 * dpr)), HomeStyle::primaryText(palette())));
    }

private:
    QString m_name;
};

}  // namespace

// The form for a new or an existing shelf. Title and description live in their fields and the icon
// in m_iconName. Saving emits the three together, cancelling emits cancelled(), and neither closes
// anything here.
ShelfEditorContent::ShelfEditorContent(bool isEditing, QString name, QString iconName, QString description, QWidget* parent)
    : QWidget(parent)
    , m_iconName(std::move(iconName))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->addWidget(wrappingLabel(ShelfEditorState::heading(isEditing), HomeStyle::font(HomeStyle::Text::title2, QFont::DemiBold), this));

    auto* details = new QVBoxLayout;
    details->addWidget(wrappingLabel(QStringLiteral("Shelf Details"), HomeStyle::font(HomeStyle::Text::headline), this));
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Title"), this), 0, 0);
    m_title = new QLineEdit(name, this);
    m_title->setAccessibleName(QStringLiteral("Title"));
    form->addWidget(m_title, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Description"), this), 1, 0, Qt::AlignTop);
    m_description = new QPlainTextEdit(description, this);
    m_description->setAccessibleName(QStringLiteral("Description"));
    // An existing description is added to, as the title's line is: the caret at its end.
    m_description->moveCursor(QTextCursor::End);
    // Room for two to four lines whatever the font: with a line spacing of 17 the field is between
    // 46 and 80 points high.
    const int line = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(2 * line + 12);
    m_description->setMaximumHeight(4 * line + 12);
    form->addWidget(m_description, 1, 1);
    details->addLayout(form);
    details->addWidget(wrappingLabel(QStringLiteral("Icon"), HomeStyle::font(HomeStyle::Text::headline), this));
    // The icons scroll inside the form, so the fields stay on top and the buttons at the bottom.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("shelfIconGrid"));
    // Lets the grid follow the scroll area's width, so that the cells stretch with the form.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridHost = new QWidget(scroller);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    m_grid->setAlignment(Qt::AlignTop);
    scroller->setWidget(m_gridHost);
    // At least two rows of 38-point cells and the 8 points between them stay visible, 84 in total.
    scroller->setMinimumHeight(38 * 2 + 8);
    // The stretch sends spare height to the icons and not to the fields.
    details->addWidget(scroller, 1);
    m_toggle = new QPushButton(ShelfEditorState::toggleTitle(false), this);
    m_toggle->setFlat(true);
    m_toggle->setAutoDefault(false);
    m_toggle->setCursor(Qt::PointingHandCursor);
    QPalette link = m_toggle->palette();
    // The accent, kept readable on the sheet.
    link.setColor(QPalette::ButtonText,
                  QuirefoldPalette::withContrast(HomeStyle::accent(link), link.color(QPalette::Window), 4.6));
    m_toggle->setPalette(link);
    details->addWidget(m_toggle, 0, Qt::AlignLeft);
    column->addLayout(details, 1);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(ShelfEditorState::saveTitle(isEditing), this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts only while the focus is inside this form. It clicks the button, so key and
    // mouse take the same path to cancelled().
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_cancel, &QPushButton::click);
    connect(m_cancel, &QPushButton::clicked, this, &ShelfEditorContent::cancelled);
    auto sync = [this] { m_save->setEnabled(ShelfEditorState::canSave(m_title->text())); };
    connect(m_title, &QLineEdit::textChanged, this, sync);
    connect(m_title, &QLineEdit::returnPressed, this, [this] {
        if (m_save->isEnabled())
            m_save->click();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!ShelfEditorState::canSave(m_title->text()))
            return;
        // The listener gets what ShelfEditorState makes of the fields, not the raw texts, so any
        // rule for saved values belongs there.
        const auto result = ShelfEditorState::result(m_title->text(), m_iconName, m_description->toPlainText());
        emit saved(result.name, result.iconName, result.description);
    });
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        // The flag has to flip first: the button's title and the rebuilt grid are both derived
        // from it.
        m_showsFullLibrary = !m_showsFullLibrary;
        m_toggle->setText(ShelfEditorState::toggleTitle(m_showsFullLibrary));
        rebuildGrid();
    });
    // The title was filled before textChanged was connected, so Save's first state has to be set
    // by hand.
    sync();
    rebuildGrid();
}

QString ShelfEditorContent::name() const
{
    // The text as it stands in the field, which may be one that could not be saved.
    return m_title->text();
}

QString ShelfEditorContent::description() const
{
    return m_description->toPlainText();
}

// Replaces all cells with those of the list in use, the short one or the full library. The chosen
// name is kept in m_iconName, so switching lists does not lose it even when the new list has no
// such icon.
void ShelfEditorContent::rebuildGrid()
{
    // Deleting at once works because this runs from the constructor or the list toggle. Called
    // from a cell's own click it would delete the button that is still sending its signal.
    for (QAbstractButton* cell : m_cells)
        delete cell;
    m_cells.clear();
    const QStringList& names = ShelfEditorState::iconNames(m_showsFullLibrary);
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new IconCell(names[i], m_gridHost);
        // Selected only by exact name: legacy names match nothing.
        cell->setChecked(names[i] == m_iconName);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] {
            // A checkable button has already flipped when clicked arrives. Setting every cell from
            // the name unchecks the former choice and turns a cell that was clicked twice back on.
            m_iconName = static_cast<IconCell*>(cell)->name();
            for (QAbstractButton* other : m_cells)
                other->setChecked(static_cast<IconCell*>(other)->name() == m_iconName);
            emit iconNameChanged(m_iconName);
        });
        // Five icons to a row: index 7 lands in row 1, column 2.
        m_grid->addWidget(cell, i / 5, i % 5);
        m_cells.push_back(cell);
    }
}

}  // namespace qf
