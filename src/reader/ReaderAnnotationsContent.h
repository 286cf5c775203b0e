#pragma once

#include "model/Book.h"
#include "model/ReaderAnnotation.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/TextLines.h"
#include "reader/AnnotationNoteEditor.h"
#include "reader/ReaderItemListContent.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>
#include <vector>

namespace qf {

class ReaderNoteField;
class WorkspaceViewModel;

// One toggle per choice, a separator before "Underline"; the current style is checked.
std::vector<MenuItem> annotationStyleMenu(ReaderAnnotationKind kind, ReaderAnnotationColor color,
                                          std::function<void(ReaderAnnotationKind, ReaderAnnotationColor)> onSelect);

// The context menu of a highlight row: "Style", "Copy Local Link" when a link can be made,
// "Delete <kind>".
std::vector<MenuItem> annotationRowMenu(WorkspaceViewModel& model, const Book& book, const ReaderAnnotation& annotation);

// The highlight rows, painted: colour bar, page and marked text (a click opens the page), and the
// note field. One live note field is laid over the row being edited; every other note is painted.
// A row's note text belongs to the row from its first edit while the annotation stays listed, and
// saves itself half a second after the last edit, or at once on Return.
class ReaderAnnotationList : public ReaderItemListView {
    Q_OBJECT

public:
    static constexpr int rowPadding = 10;
    static constexpr int barWidth = 3;
    static constexpr int barSpacing = 10;

    explicit ReaderAnnotationList(WorkspaceViewModel& model, QWidget* parent = nullptr);

    void setItems(std::vector<ReaderListItem<ReaderAnnotation>> items, bool showsBookTitle);
    const std::vector<ReaderListItem<ReaderAnnotation>>& items() const { return m_items; }
    int rowCount() const override { return int(m_items.size()); }

    // The parts of a row in viewport coordinates; the header is empty without marked text.
    QRect headerRect(int row) const;
    QRect noteRect(int row) const;
    // The note a row shows: the text as typed once the row's note was edited.
    QString noteText(int row) const;
    // Lays the note field over a row's note and gives it the focus.
    ReaderNoteField* editNote(int row);
    ReaderNoteField* noteEditor() const { return m_field; }
    const std::optional<Uuid>& editedAnnotation() const { return m_editing; }

    std::vector<VirtualAccessibleItem> accessibleItems() const override;

protected:
    Uuid rowID(int row) const override { return m_items[std::size_t(row)].item.id; }
    const Book& rowBook(int row) const override { return m_items[std::size_t(row)].book; }
    std::int64_t rowPageIndex(int row) const override { return m_items[std::size_t(row)].item.pageIndex; }
    std::vector<MenuItem> menuOfRow(WorkspaceViewModel& model, int row) const override;
    QFont textFont() const override;
    QFont noteFont() const override;
    int measureRow(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const QRect& rect) override;
    void rowClicked(int row, QPoint point) override;
    void activateRow(int row) override;
    Qt::CursorShape cursorAt(int row, QPoint point) const override;
    void rowsMoved() override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fontChanged() override;

private:
    bool hasHeader(int row) const;
    bool isEditing(int row) const;
    int headerHeight(int row, int width) const;
    int noteHeight(int row, int width) const;
    void closeEditor();
    AnnotationNoteEditor& noteState(int row);

    std::vector<ReaderListItem<ReaderAnnotation>> m_items;
    // Rows whose note was edited, by annotation id.
    std::unordered_map<Uuid, std::unique_ptr<AnnotationNoteEditor>> m_notes;
    ReaderNoteField* m_field = nullptr;
    std::optional<Uuid> m_editing;
    // Lines a text takes at the measured width, kept across updates: a rebuild after one
    // change measures only what changed.
    int cachedLines(const QString& text, const QFont& font, int width, int maxLines) const;
    mutable QHash<QString, int> m_lineCounts;
    // Each row's header and note heights at the measured width.
    mutable std::vector<int> m_headerHeights;
    mutable std::vector<int> m_noteHeights;
};

// The highlights of the open book or of the active shelf's books.
class ReaderAnnotationsContent : public ReaderItemListContent {
    Q_OBJECT

public:
    ReaderAnnotationsContent(WorkspaceViewModel& model, Book currentBook, QWidget* parent = nullptr);

    ReaderAnnotationList* list() const { return m_list; }

protected:
    bool fillRows(WorkspaceViewModel& model, bool shelf) override;

private:
    ReaderAnnotationList* m_list;
};

}  // namespace qf
