/*
 * Builds the dialog that edits one bookmark or annotation, with the note field, colour picker and
 * preview it is made of, and the notice for password-protected books. The editor copies the
 * draft's note, kind and colour into its own members; the controls write to these, and after a
 * change of kind or colour refresh() carries them back to the widgets. The draft it was opened
 * with stays as it was: saving and deleting build a new one through updatedDraft() and hand it to
 * a callback before the dialog closes. The editor and the notice both renew their palette-derived
 * colours on a palette change.
 */
#include "ReaderItemEditor.h"
#include "iconviews/IconRendering.h"

#include "model/AppIcon.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StyledLabel.h"
#include "reader/surface/HighlightTool.h"
#include "reader/surface/ReaderAnnotationStyle.h"
#include "reader/surface/ReaderColors.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr int noteFieldPadding = 7;

int scaledPixelSize(const QFont& base, double ratio)
{
    // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() is -1.
    // A 13 px base at 15/13 gives 15; results under 10 are raised to 10.
    return std::max(10, int(std::lround(QFontInfo(base).pixelSize() * ratio)));
}


}  // namespace

// The preview: text on a rounded fill, both taken from the editor at paint time.
class PreviewLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Invalid until refresh() sets it, which happens only for annotations; a bookmark's preview
    // therefore draws its text with no fill.
    QColor fill;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (fill.isValid()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // The base class draws the text, so it has to come after the fill or the fill would cover
        // it.
        QLabel::paintEvent(event);
    }
};

// The note field.

ReaderNoteField::ReaderNoteField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("readerNoteField"));
    setPlaceholderText(placeholder());
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field paints its rounded fill itself; the text area above it is transparent.
    viewport()->setAutoFillBackground(false);
    setViewportMargins(noteFieldPadding, noteFieldPadding, noteFieldPadding, noteFieldPadding);
    // setPlainText() emits textChanged too, so setNote() with a different text also reaches
    // onNoteChange. The height is fitted before the callback runs.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateHeight();
        if (onNoteChange)
            onNoteChange(toPlainText());
    });
    updateHeight();
}

int ReaderNoteField::textInset()
{
    // Being static, this has no document to ask: 7 of padding plus a fixed 4 gives 11, while
    // sizeHint() reads the margin from the document itself.
    return noteFieldPadding + 4;  // the document's own margin
}

QString ReaderNoteField::placeholder()
{
    return tr("Add a note\u2026");
}

QColor ReaderNoteField::fillColor(const QPalette& palette)
{
    const bool dark = isDarkPalette(palette);
    // The alpha is rounded to a byte: 0.08 gives 20 in a light palette, 0.18 gives 46 in a dark
    // one.
    return QColor(120, 120, 128, int(std::lround((dark ? 0.18 : 0.08) * 255)));
}

QColor ReaderNoteField::placeholderColor(const QPalette& palette)
{
    // The fields' own placeholder, also where a list paints the field.
    return QuirefoldPalette::placeholderText(palette);
}

bool ReaderNoteField::event(QEvent* event)
{
    // In a scroll area paintEvent() receives the viewport's paint events; the widget's own arrive
    // here. Painting at this point puts the fill under the viewport and also under the padding
    // around it.
    if (event->type() == QEvent::Paint) {
        // The fill of the field's appearance, read at paint time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColor(palette()));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    return QPlainTextEdit::event(event);
}

void ReaderNoteField::setNote(const QString& note)
{
    // Setting an equal text again would clear the undo history and move the caret, so it is
    // skipped.
    if (note == toPlainText())
        return;
    setPlainText(note);
    // Typing adds to the note, as in any editor: setPlainText leaves the caret at the start.
    moveCursor(QTextCursor::End);
}

int ReaderNoteField::lineCount() const
{
    int lines = 0;
    // Counts lines as laid out, not paragraphs: one that wraps to three lines followed by an empty
    // one makes 4. A block without laid-out lines still counts as 1. Wrapping depends on the
    // width, so after a width change fitHeight() brings the height up to date.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return lines;
}

int ReaderNoteField::visibleLineCount() const
{
    return std::clamp(lineCount(), 1, 5);
}

QSize ReaderNoteField::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The viewport's padding is not part of contentsMargins(), so it is added separately. Three
    // lines at a spacing of 16 with a document margin of 4 and no contents margins or frame give
    // 48 + 14 + 8 = 70.
    const int height = visibleLineCount() * metrics.lineSpacing() + 2 * noteFieldPadding
                       + 2 * int(std::ceil(document()->documentMargin())) + margins.top() + margins.bottom()
                       + 2 * frameWidth();
    return QSize(QPlainTextEdit::sizeHint().width(), height);
}

QSize ReaderNoteField::minimumSizeHint() const
{
    return sizeHint();
}

void ReaderNoteField::updateHeight()
{
    // Up to five lines fit in full, and with the bar switched off it cannot take width from the
    // text and change the wrapping. From the sixth line on the height stays put and the note
    // scrolls.
    setVerticalScrollBarPolicy(lineCount() > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(sizeHint().height());
}

void ReaderNoteField::keyPressEvent(QKeyEvent* event)
{
    // Shift+Return goes to the base class and breaks the line, as does a plain Return while
    // onSubmit is unset.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ShiftModifier) && onSubmit) {
        onSubmit();
        // Leaving here keeps the line break out of the note. The event stays accepted, so the
        // dialog does not act on the same Return a second time.
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The colour picker.

HighlightColorPicker::HighlightColorPicker(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("highlightColorPicker"));
    // The colour's number is kept as item data, and setColor() and color() go by that rather than
    // by the row, so the order of the list carries no meaning.
    for (ReaderAnnotationColor color : highlightColors())
        addItem(swatchIcon(color), colorTitle(color), QVariant(int(color)));
}

void HighlightColorPicker::setColor(ReaderAnnotationColor color)
{
    // findData() returns -1 for a colour without an entry, which clears the selection; color()
    // then returns nullopt.
    setCurrentIndex(findData(QVariant(int(color))));
}

std::optional<ReaderAnnotationColor> HighlightColorPicker::color() const
{
    if (currentIndex() < 0)
        return std::nullopt;
    return ReaderAnnotationColor(currentData().toInt());
}

// The editor.

ReaderItemEditorDraft ReaderItemEditor::updatedDraft(const ReaderItemEditorDraft& draft, const QString& note,
                                                     ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    // The record decides the type of draft: null means a bookmark, for which kind and color are
    // ignored. Either way a copy is changed, and the new draft keeps the old one's isNew().
    if (const ReaderAnnotation* annotation = draft.annotationRecord()) {
        ReaderAnnotation updated = *annotation;
        updated.note = note;
        updated.kind = kind;
        updated.color = effectiveColor(kind, color);
        return ReaderItemEditorDraft::annotation(std::move(updated), draft.isNew());
    }
    // Relies on a draft without an annotation holding a bookmark; the pointer is dereferenced
    // unchecked.
    PageBookmark updated = *draft.bookmarkRecord();
    updated.note = note;
    return ReaderItemEditorDraft::bookmark(std::move(updated), draft.isNew());
}

QString ReaderItemEditor::titleText(const ReaderItemEditorDraft& draft)
{
    return QString(draft.isNew() ? QStringLiteral("Add ") : QStringLiteral("Edit "))
           + (draft.isAnnotation() ? QStringLiteral("Highlight") : QStringLiteral("Bookmark"));
}

QColor ReaderItemEditor::previewColor(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool dark)
{
    // Goes through the same effectiveColor() as updatedDraft(), so the preview shows the colour
    // that would be saved.
    return annotationColor(effectiveColor(kind, color), dark);
}

ReaderItemEditor::ReaderItemEditor(ReaderItemEditorDraft draft, QWidget* parent)
    : QDialog(parent), m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("readerItemEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    // From here on edits go to these members and m_draft keeps the opened state. A bookmark leaves
    // m_kind and m_color at their defaults, which updatedDraft() does not use for it.
    if (const ReaderAnnotation* annotation = m_draft.annotationRecord()) {
        m_note = annotation->note;
        m_kind = annotation->kind;
        m_color = annotation->color;
    } else {
        m_note = m_draft.bookmarkRecord()->note;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_title = new QLabel(titleText(m_draft), this);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(scaledPixelSize(titleFont, 15.0 / 13.0));
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    setWindowTitle(m_title->text());
    column->addWidget(m_title);

    m_preview = new PreviewLabel(this);
    m_preview->setObjectName(QStringLiteral("editorPreview"));
    // Selected text can contain characters that look like markup; QLabel would otherwise detect
    // rich text and interpret them.
    m_preview->setTextFormat(Qt::PlainText);
    // An annotation's text arrives already broken into lines for a width of 356, so the label must
    // not wrap it again.
    m_preview->setWordWrap(false);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_preview);

    if (const ReaderAnnotation* annotation = m_draft.annotationRecord()) {
        const QString text = annotation->selectedText.value_or(tr("Selected text"));
        // The column is 420 wide less 20 on each side, and the preview pads by 10.
        m_preview->setText(limitedLines(text, m_preview->font(), 420 - 40 - 20 - 4, 4).join(u'\n'));

        auto* styleRow = new QHBoxLayout;
        styleRow->setSpacing(8);
        auto* styleLabel = new QLabel(tr("Style"), this);
        styleRow->addWidget(styleLabel);
        auto* segments = new SegmentedControl(this);
        segments->setObjectName(QStringLiteral("editorStyle"));
        m_styles = segments->group();
        const std::pair<ReaderAnnotationKind, QString> kinds[] = {
            {ReaderAnnotationKind::highlight, tr("Highlight")},
            {ReaderAnnotationKind::underline, tr("Underline")},
            {ReaderAnnotationKind::strikeOut, tr("Strikethrough")},
        };
        // Each segment's id is the enum value, so a clicked id casts straight back to a kind, and
        // refresh() and styleButton() can find a button by kind.
        for (const auto& [kind, label] : kinds)
            segments->addSegment(label, int(kind))->setObjectName(QStringLiteral("style-") + rawValue(kind));
        styleLabel->setBuddy(m_styles->button(0));
        styleRow->addWidget(segments);
        styleRow->addStretch(1);
        column->addLayout(styleRow);
        // idClicked comes from clicks only. The setChecked() in refresh() does not emit it, so
        // setKind() is not entered again.
        connect(m_styles, &QButtonGroup::idClicked, this, [this](int id) { setKind(ReaderAnnotationKind(id)); });

        // Label and picker share one parent so that refresh() can hide both with a single call.
        m_colorRow = new QWidget(this);
        auto* colorLayout = new QHBoxLayout(m_colorRow);
        colorLayout->setContentsMargins(0, 0, 0, 0);
        auto* colorLabel = new QLabel(tr("Color"), m_colorRow);
        m_colorPicker = new HighlightColorPicker(m_colorRow);
        colorLabel->setBuddy(m_colorPicker);
        colorLayout->addWidget(colorLabel);
        colorLayout->addWidget(m_colorPicker, 1);
        column->addWidget(m_colorRow);
        // activated is emitted for the user's choice, not for setCurrentIndex(), so refresh() can
        // set the picker without coming back here.
        connect(m_colorPicker, &QComboBox::activated, this, [this] {
            if (const auto picked = m_colorPicker->color())
                setColor(*picked);
        });
    } else {
        // pageIndex counts from zero: index 0 reads "Page 1".
        const auto page = m_draft.bookmarkRecord()->pageIndex + 1;
        m_preview->setText(tr("Page %1").arg(page));
    }

    m_noteField = new ReaderNoteField(this);
    // The note is filled in before onNoteChange is assigned, so this first textChanged is not
    // reported as an edit.
    m_noteField->setNote(m_note);
    m_noteField->onNoteChange = [this](const QString& note) { m_note = note; };
    column->addWidget(m_noteField);

    auto* buttons = new QHBoxLayout;
    // A new draft has no Delete button; m_delete stays null, which refresh() checks for.
    if (!m_draft.isNew()) {
        m_delete = new QPushButton(tr("Delete"), this);
        m_delete->setObjectName(QStringLiteral("editorDelete"));
        // In a dialog an auto-default button becomes the default while it has focus and would take
        // Return. Turning this off here and on Cancel leaves that role to Save.
        m_delete->setAutoDefault(false);
        buttons->addWidget(m_delete);
        connect(m_delete, &QPushButton::clicked, this, [this] {
            // The callback receives the draft with the current edits applied, not the opened one.
            // accept() follows as it does for saving, so the dialog's result is the same for both
            // and only the callback tells them apart.
            if (onDelete)
                onDelete(updatedDraft());
            accept();
        });
    }
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("editorCancel"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(m_draft.isNew() ? tr("Add") : tr("Done"), this);
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (onSave)
            onSave(updatedDraft());
        accept();
    });
    // Return in the note clicks the button itself, so both ways of saving run the same handler.
    m_noteField->onSubmit = [this] { m_save->click(); };
    // The caret in the note: a highlight's style buttons come first in the tab order, and a
    // dialog whose first control is a button hands the keyboard to its default one, where typed
    // letters were lost and a space pressed Add.
    m_noteField->setFocus(Qt::OtherFocusReason);

    // Has to come last, since refresh() uses the style buttons, colour row and picker created
    // above. It also checks the initial style and gives the preview its first colours.
    refresh();
}

QAbstractButton* ReaderItemEditor::styleButton(ReaderAnnotationKind kind) const
{
    // A bookmark's editor has no style buttons, and m_styles is null there.
    return m_styles ? m_styles->button(int(kind)) : nullptr;
}

void ReaderItemEditor::setKind(ReaderAnnotationKind kind)
{
    // m_color is left alone, so going from a green highlight to underline and back shows green
    // again, although an underline is saved as red.
    m_kind = kind;
    refresh();
}

void ReaderItemEditor::setColor(ReaderAnnotationColor color)
{
    m_color = color;
    refresh();
}

void ReaderItemEditor::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // refresh() sets palettes on child widgets only, not on the dialog, so it does not trigger
    // this event again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ReaderItemEditor::refresh()
{
    // Colours come from the editor's palette now, so a change of appearance re-reads them.
    using namespace QuirefoldPalette;
    if (m_delete) {
        // Red, kept readable on the button's face, which the style shades a little lighter
        // than the palette's button colour.
        QPalette destructive = m_delete->palette();
        const QColor red = annotationColor(ReaderAnnotationColor::red, isDarkPalette(palette()));
        const QColor button = palette().color(QPalette::Button);
        // An estimate of the drawn face, used only to judge contrast. darker(110) divides the
        // value by 1.1, so 220 counts as 200; lighter(140) raises it by 40 percent.
        const QColor face = isDarkPalette(palette()) ? button.lighter(140) : button.darker(110);
        destructive.setColor(QPalette::ButtonText, withContrast(red, face, 4.6));
        m_delete->setPalette(destructive);
    }
    // The cast holds because the constructor always creates m_preview as a PreviewLabel.
    auto* preview = static_cast<PreviewLabel*>(m_preview);
    QPalette previewPalette = m_preview->palette();
    // Must return before the code below: for a bookmark m_styles, m_colorRow and m_colorPicker are
    // null.
    if (!m_draft.isAnnotation()) {
        previewPalette.setColor(QPalette::WindowText, textColor(palette(), TextLevel::secondary));
        m_preview->setPalette(previewPalette);
        return;
    }
    if (QAbstractButton* button = m_styles->button(int(m_kind)))
        button->setChecked(true);
    m_colorRow->setVisible(m_kind == ReaderAnnotationKind::highlight);
    m_colorPicker->setColor(m_color);
    QColor fill = previewColor(m_kind, m_color, isDarkPalette(palette()));
    // The opacity is applied here and not in previewColor(), which returns the colour before it is
    // thinned.
    fill.setAlphaF(0.3f);
    preview->fill = fill;
    // Full-strength text: the tinted fill takes some of the contrast.
    previewPalette.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    m_preview->setPalette(previewPalette);
    // These 10 on the left and right are the 20 taken off the text width in the constructor; the
    // two have to change together.
    m_preview->setContentsMargins(10, 10, 10, 10);
    // fill is a plain member, so assigning it schedules no repaint; this call does.
    m_preview->update();
}

// The password notice.

PasswordRequiredView::PasswordRequiredView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("passwordRequired"));
    auto* column = new QVBoxLayout(this);
    // With the matching stretch at the end, this keeps the notice vertically centred.
    column->addStretch(1);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QString());
    m_icon->setFixedHeight(32);
    // Needs m_icon to exist already, as the pixmap is set on it directly.
    applyIcon();
    column->addWidget(m_icon);

    m_title = new QLabel(tr("Password required"), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(scaledPixelSize(titleFont, 17.0 / 13.0));
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    m_description = new StyledLabel(tr("This PDF is protected. Quirefold does not collect or store passwords in v1."),
                                    TextStyle::body, QuirefoldPalette::TextLevel::secondary, this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setTextFormat(Qt::PlainText);
    column->addWidget(m_description);
    column->addStretch(1);
}

void PasswordRequiredView::applyIcon()
{
    // Drawn in this view's text colour, so the lock shows on a dark reader too.
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(renderIcon(AppIcon(AppIcon::lock).image(), QSize(32, 32) * scale,
                                                   symbolTint(palette(), SymbolState::normal)));
    // The image is rendered in device pixels, 64 × 64 at a ratio of 2. Without this mark the label
    // would lay it out at 64 instead of 32, beyond its fixed height.
    pixmap.setDevicePixelRatio(scale);
    m_icon->setPixmap(pixmap);
}

void PasswordRequiredView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The tint is baked into the pixmap, so a new palette needs a new rendering.
    if (event->type() == QEvent::PaletteChange)
        applyIcon();
}

}  // namespace qf
