#pragma once

#include "model/Book.h"
#include "model/ReaderAnnotation.h"
#include "platform/ui/MenuItem.h"
#include "reader/AnnotationNoteEditor.h"
#include "reader/ReaderItemListContent.h"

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

// One highlight: colour bar, page and marked text (opening the page), and the note field.
class ReaderAnnotationRow : public QWidget {
    Q_OBJECT

public:
    ReaderAnnotationRow(WorkspaceViewModel& model, Book book, ReaderAnnotation annotation, bool showsBookTitle,
                        QWidget* parent = nullptr);

    void update(Book book, ReaderAnnotation annotation, bool showsBookTitle);
    const ReaderAnnotation& annotation() const { return m_annotation; }
    ReaderNoteField* noteField() const { return m_note; }
    QWidget* header() const { return m_header; }
    std::vector<MenuItem> contextMenu() const;
    void setFirst(bool first)
    {
        if (first != m_isFirst) {
            m_isFirst = first;
            QWidget::update();
        }
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildHeader();

    QPointer<WorkspaceViewModel> m_model;
    Book m_book;
    ReaderAnnotation m_annotation;
    bool m_showsBookTitle = false;
    bool m_isFirst = false;
    QWidget* m_header = nullptr;
    ReaderNoteField* m_note = nullptr;
    std::unique_ptr<AnnotationNoteEditor> m_editor;
};

// The highlights of the open book or of the active shelf's books.
class ReaderAnnotationsContent : public ReaderItemListContent {
    Q_OBJECT

public:
    ReaderAnnotationsContent(WorkspaceViewModel& model, Book currentBook, QWidget* parent = nullptr);

    const std::vector<ReaderAnnotationRow*>& rows() const { return m_rowOrder; }
    void rebuildNow() override;

private:
    std::unordered_map<Uuid, ReaderAnnotationRow*> m_rows;
    std::vector<ReaderAnnotationRow*> m_rowOrder;
};

}  // namespace qf
