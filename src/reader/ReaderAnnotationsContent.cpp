#include "ReaderAnnotationsContent.h"

#include "model/KitResources.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "reader/ReaderItemLists.h"
#include "reader/ReaderItemViews.h"
#include "reader/surface/ReaderAnnotationStyle.h"
#include "reader/surface/ReaderItemEditor.h"
#include "workspace/WorkspaceViewModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace qf {

namespace {

QuirefoldPalette::SystemColor systemColorOf(ReaderAnnotationColor color)
{
    using S = QuirefoldPalette::SystemColor;
    switch (color) {
    case ReaderAnnotationColor::yellow:
        return S::yellow;
    case ReaderAnnotationColor::green:
        return S::green;
    case ReaderAnnotationColor::blue:
        return S::blue;
    case ReaderAnnotationColor::pink:
        return S::pink;
    case ReaderAnnotationColor::purple:
        return S::purple;
    case ReaderAnnotationColor::red:
        return S::red;
    }
    return S::yellow;
}

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, QuirefoldPalette::TextLevel level,
              QWidget* parent)
{
    // A styled label: its colour is re-read from the row's palette whenever that changes.
    auto* l = new StyledLabel(text, style, level, parent);
    QFont font = l->font();
    font.setWeight(weight);
    l->setFont(font);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The 3-point capsule in the annotation's colour, as tall as the header.
class ColorBar : public QWidget {
public:
    ColorBar(ReaderAnnotationColor color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedWidth(3);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuirefoldPalette::systemColor(systemColorOf(m_color), palette()));
        painter.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }

private:
    ReaderAnnotationColor m_color;
};

// A clickable header; the whole rectangle is its hit area.
class HeaderButton : public QWidget {
public:
    HeaderButton(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

}  // namespace

std::vector<MenuItem> annotationStyleMenu(ReaderAnnotationKind kind, ReaderAnnotationColor color,
                                          std::function<void(ReaderAnnotationKind, ReaderAnnotationColor)> onSelect)
{
    std::vector<MenuItem> items;
    for (const ReaderAnnotationStyleChoice& choice : ReaderAnnotationStyleChoice::all()) {
        if (choice.choiceCase() == ReaderAnnotationStyleChoice::Case::underline)
            items.push_back(MenuItem::separator());
        MenuItem item;
        item.title = choice.title();
        const bool on = choice.isCurrent(kind, color);
        item.checked = on;
        const auto [newKind, newColor] = choice.applied();
        item.action = [onSelect, on, newKind, newColor] {
            // Switching a checked toggle off does nothing.
            if (!on && onSelect)
                onSelect(newKind, newColor);
        };
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<MenuItem> annotationRowMenu(WorkspaceViewModel& model, const Book& book, const ReaderAnnotation& annotation)
{
    QPointer<WorkspaceViewModel> ref(&model);
    std::vector<MenuItem> items;
    MenuItem style;
    style.title = QStringLiteral("Style");
    style.children = annotationStyleMenu(annotation.kind, annotation.color,
                                         [ref, annotation](ReaderAnnotationKind kind, ReaderAnnotationColor color) {
                                             if (ref)
                                                 ref->updateAnnotationStyle(annotation, kind, color);
                                         });
    items.push_back(std::move(style));
    if (model.canCopyLocalLink(book)) {
        MenuItem copy = MenuItem::command(QStringLiteral("Copy Local Link"), [ref, annotation, book] {
            if (ref)
                ref->copyLocalLinkToAnnotation(annotation, book);
        });
        items.push_back(std::move(copy));
    }
    MenuItem remove = MenuItem::command(ReaderItemLists::deleteTitle(annotation.kind), [ref, annotation] {
        if (ref)
            ref->deleteAnnotation(annotation);
    });
    items.push_back(std::move(remove));
    return items;
}

ReaderAnnotationRow::ReaderAnnotationRow(WorkspaceViewModel& model, Book book, ReaderAnnotation annotation,
                                         bool showsBookTitle, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_book(std::move(book))
    , m_annotation(std::move(annotation))
    , m_showsBookTitle(showsBookTitle)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    m_note = new ReaderNoteField(this);
    m_note->setNote(m_annotation.note);
    layout->addWidget(m_note);

    QPointer<WorkspaceViewModel> ref(&model);
    QPointer<ReaderAnnotationRow> self(this);
    m_editor = std::make_unique<AnnotationNoteEditor>(
        m_annotation.note,
        [ref](std::function<void()> action) {
            if (ref)
                ref->clock().schedule(std::chrono::milliseconds(AnnotationNoteEditor::quietPeriodMs), ref.data(),
                                      std::move(action));
        },
        [ref, self, annotation = m_annotation](const QString& note) {
            // The row may be gone; the save still goes to the annotation it was typed for.
            if (ref)
                ref->updateAnnotationNote(self ? self->m_annotation : annotation, note);
        });
    m_note->onNoteChange = [this](const QString& text) { m_editor->edit(text); };
    m_note->onSubmit = [this] { m_editor->submit(); };
    rebuildHeader();
}

void ReaderAnnotationRow::rebuildHeader()
{
    delete m_header;
    m_header = nullptr;
    if (!m_annotation.selectedText || m_annotation.selectedText->isEmpty())
        return;
    QPointer<WorkspaceViewModel> ref(m_model);
    const Book book = m_book;
    const std::int64_t page = m_annotation.pageIndex;
    m_header = new HeaderButton(
        [ref, book, page] {
            if (ref)
                ref->openBookAtPage(book, page);
        },
        this);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ColorBar(ReaderItemLists::barColor(m_annotation), m_header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    using L = QuirefoldPalette::TextLevel;
    if (m_showsBookTitle)
        texts->addWidget(label(m_book.displayTitle(), TextStyle::caption1, QFont::Medium, L::primary, m_header));
    texts->addWidget(label(ReaderItemLists::pageText(m_annotation.pageIndex), TextStyle::caption1, QFont::Normal,
                           L::secondary, m_header));
    auto* text = label(*m_annotation.selectedText, TextStyle::callout, QFont::Normal, L::primary, m_header);
    text->setWordWrap(true);
    text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 4 + 2);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_header);
    m_header->show();
}

void ReaderAnnotationRow::update(Book book, ReaderAnnotation annotation, bool showsBookTitle)
{
    const bool headerChanged = book.displayTitle() != m_book.displayTitle() ||
                               annotation.selectedText != m_annotation.selectedText ||
                               annotation.pageIndex != m_annotation.pageIndex ||
                               ReaderItemLists::barColor(annotation) != ReaderItemLists::barColor(m_annotation) ||
                               showsBookTitle != m_showsBookTitle;
    m_book = std::move(book);
    m_annotation = std::move(annotation);
    m_showsBookTitle = showsBookTitle;
    if (m_editor->storedNoteChanged(m_annotation.note))
        m_note->setNote(m_editor->text());
    if (headerChanged)
        rebuildHeader();
}

std::vector<MenuItem> ReaderAnnotationRow::contextMenu() const
{
    if (!m_model)
        return {};
    return annotationRowMenu(*m_model, m_book, m_annotation);
}

void ReaderAnnotationRow::paintEvent(QPaintEvent*)
{
    // Separators on the top and bottom edges; neighbours share one.
    QPainter painter(this);
    painter.setPen(QPen(QuirefoldPalette::separator(), 1));
    if (m_isFirst)
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void ReaderAnnotationRow::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateMenu(menu, contextMenu());
    menu->popup(event->globalPos());
}

ReaderAnnotationsContent::ReaderAnnotationsContent(WorkspaceViewModel& model, Book currentBook, QWidget* parent)
    : ReaderItemListContent(model, std::move(currentBook), ReaderItemLists::highlightsEmptyState(), parent)
{
    connect(&model, &WorkspaceViewModel::annotationsChanged, this, &ReaderAnnotationsContent::scheduleRebuild);
    rebuildNow();
}

void ReaderAnnotationsContent::rebuildNow()
{
    if (!m_model)
        return;
    WorkspaceViewModel& model = *m_model;
    const bool shelf = updateScope();

    const auto items =
        ReaderItemLists::annotationItems(shelf, m_currentBook, model.books(), itemsIn(model.annotations()));

    std::unordered_map<Uuid, ReaderAnnotationRow*> kept;
    m_rowOrder.clear();
    for (const auto& item : items) {
        ReaderAnnotationRow* row = nullptr;
        if (const auto it = m_rows.find(item.item.id); it != m_rows.end()) {
            row = it->second;
            m_rows.erase(it);
            row->update(item.book, item.item, shelf);
        } else {
            row = new ReaderAnnotationRow(model, item.book, item.item, shelf);
        }
        kept.emplace(item.item.id, row);
        m_rowOrder.push_back(row);
    }
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows = std::move(kept);
    for (std::size_t i = 0; i < m_rowOrder.size(); ++i) {
        m_rowOrder[i]->setFirst(i == 0);
        m_rowsLayout->removeWidget(m_rowOrder[i]);
        m_rowsLayout->insertWidget(int(i), m_rowOrder[i]);
    }
    showRows(!items.empty());
}

}  // namespace qf
