#include "ReaderItemListContent.h"

#include "reader/ReaderItemViews.h"
#include "workspace/WorkspaceViewModel.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qf {

ReaderItemListContent::ReaderItemListContent(WorkspaceViewModel& model, Book currentBook,
                                             const ReaderItemLists::EmptyState& empty, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_currentBook(std::move(currentBook))
    , m_rebuild(this, [this] { rebuildNow(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_picker = new ReaderItemScopePicker(this);
    layout->addWidget(m_picker);
    m_stack = new QStackedWidget(this);
    m_empty = new ReaderItemEmptyState(empty.title, empty.icon, m_stack);
    m_stack->addWidget(m_empty);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(content);
    m_rowsLayout->setContentsMargins(14, 0, 14, 14);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(content);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    connect(m_picker, &ReaderItemScopePicker::scopeChosen, this, [this](bool shelf) {
        if (m_model)
            m_model->reader()->setItemScope(shelf ? ReaderItemScope::shelf : ReaderItemScope::book);
    });
    for (auto signal : {&WorkspaceViewModel::booksChanged, &WorkspaceViewModel::activeShelfIDChanged,
                        &WorkspaceViewModel::libraryIDChanged, &WorkspaceViewModel::membershipsChanged})
        connect(&model, signal, this, &ReaderItemListContent::scheduleRebuild);
    connect(model.reader(), &ReaderViewModel::itemScopeChanged, this, &ReaderItemListContent::scheduleRebuild);
    m_hadShelf = model.activeShelfID().has_value();
}

bool ReaderItemListContent::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

bool ReaderItemListContent::updateScope()
{
    WorkspaceViewModel& model = *m_model;
    const bool shelfAvailable = model.activeShelfID().has_value();
    // The active shelf went away: the shared scope returns to this book.
    if (m_hadShelf && !shelfAvailable)
        model.reader()->setItemScope(ReaderItemScope::book);
    m_hadShelf = shelfAvailable;
    const bool chosen = model.reader()->itemScope() == ReaderItemScope::shelf;
    m_picker->setState(chosen, shelfAvailable);
    return ReaderItemLists::listsShelf(chosen, shelfAvailable);
}

void ReaderItemListContent::showRows(bool any)
{
    m_stack->setCurrentWidget(any ? static_cast<QWidget*>(m_scroll) : m_empty);
}

}  // namespace qf
