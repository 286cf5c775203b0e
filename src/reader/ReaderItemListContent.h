#pragma once

#include "model/Book.h"
#include "reader/ReaderItemLists.h"
#include "platform/ui/RebuildQueue.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace qf {

class ReaderItemEmptyState;
class ReaderItemScopePicker;
class WorkspaceViewModel;

// What the highlights and bookmarks lists share: the scope picker over a stack of the empty
// state and the scrolling rows, and the rebuild on the changes both follow.
class ReaderItemListContent : public QWidget {
    Q_OBJECT

public:
    ReaderItemScopePicker* picker() const { return m_picker; }
    bool showsEmptyState() const;
    // Rebuilds at once (normally once per event-loop turn after a change).
    virtual void rebuildNow() = 0;

protected:
    ReaderItemListContent(WorkspaceViewModel& model, Book currentBook, const ReaderItemLists::EmptyState& empty,
                          QWidget* parent);

    void scheduleRebuild() { m_rebuild.schedule(); }
    // Updates the picker; true when the rows are the active shelf's books'.
    bool updateScope();
    // Shows the rows, or the empty state when there are none.
    void showRows(bool any);
    // A book's items in `byBook` (the model's items per book id), null for a book without any.
    template <typename Map>
    static auto itemsIn(const Map& byBook)
    {
        return [&byBook](const Uuid& id) -> const typename Map::mapped_type* {
            const auto it = byBook.find(id);
            return it == byBook.end() ? nullptr : &it->second;
        };
    }

    QPointer<WorkspaceViewModel> m_model;
    Book m_currentBook;
    QVBoxLayout* m_rowsLayout;

private:
    ReaderItemScopePicker* m_picker;
    QStackedWidget* m_stack;
    ReaderItemEmptyState* m_empty;
    QScrollArea* m_scroll;
    RebuildQueue m_rebuild;
    bool m_hadShelf = false;
};

}  // namespace qf
