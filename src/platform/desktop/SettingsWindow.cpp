/*
 * Shows settings panes beside a sidebar, with back and forward buttons. The selected id, held by
 * the window or by a caller's binding, is the source of truth: sidebar clicks and history steps go
 * through setSelection(), selectionValueChanged() compares the result with m_shownSelection and
 * records the change, and refresh() brings page, title, row and buttons in line. Sidebar rows,
 * m_ids, m_titles and the detail pages are parallel, so a pane's index serves for all of them.
 */
#include "platform/desktop/SettingsWindow.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/AboutView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qf {

namespace {
constexpr int sidebarRowHeight = 28;
}

// Without an id the title serves as one. content() runs here, so the pane's widget exists before a
// window takes it over.
SettingsPane::SettingsPane(QString title, QString symbol, std::optional<QString> id,
                           const std::function<QWidget*()>& content)
    : m_id(id ? std::move(*id) : title), m_title(std::move(title)), m_symbol(std::move(symbol)), m_content(content())
{
}

SettingsPane::SettingsPane(QString title, QString symbol, const std::function<QWidget*()>& content)
    : SettingsPane(std::move(title), std::move(symbol), std::nullopt, content)
{
}

SettingsPane SettingsPane::about(const AboutInfo& info, bool appStore)
{
    return SettingsPane(QStringLiteral("About"), QStringLiteral("info.circle"), QStringLiteral("About"),
                        [&] { return new AboutView(info, appStore); });
}

// Records a selection that has already changed. A new choice discards the forward entries, as in a
// browser.
void SettingsHistory::selectionDidChange(const QString& oldID, const QString& newID)
{
    if (oldID == newID)
        return;
    // This change is the one navigate() asked for, and the stacks were already adjusted there.
    // Recording it again would push the pane just left and wipe the forward entries.
    if (m_isRestoringHistory) {
        m_isRestoringHistory = false;
        return;
    }
    m_backStack.append(oldID);
    m_forwardStack.clear();
}

// Moves one entry between the stacks and returns the id that the caller must then select. After A,
// B, C the back stack is [A, B]; going back from C returns B and leaves [A] behind and [C] ahead.
// With nothing to go to, it changes nothing.
std::optional<QString> SettingsHistory::navigate(Direction direction, const QString& current)
{
    QStringList& source = direction == Direction::back ? m_backStack : m_forwardStack;
    QStringList& destination = direction == Direction::back ? m_forwardStack : m_backStack;
    if (source.isEmpty())
        return std::nullopt;
    QString target = source.takeLast();
    destination.append(current);
    m_isRestoringHistory = true;
    return target;
}

std::optional<std::size_t> selectedPaneIndex(const std::vector<QString>& paneIDs, const QString& selection)
{
    // The first match wins, so of panes that share an id only the earliest can be shown.
    for (std::size_t i = 0; i < paneIDs.size(); ++i)
        if (paneIDs[i] == selection)
            return i;
    return std::nullopt;
}

// A direction without an alignment flag lets the widget fill its layout cell. Content that expands
// only horizontally gets AlignTop alone: full width, at its own height from the top.
Qt::Alignment paneContentAlignment(Qt::Orientations expandingDirections)
{
    Qt::Alignment alignment;
    if (!(expandingDirections & Qt::Horizontal))
        alignment |= Qt::AlignLeading;
    if (!(expandingDirections & Qt::Vertical))
        alignment |= Qt::AlignTop;
    return alignment;
}

SettingsWindow::SettingsWindow(std::vector<SettingsPane> panes, QWidget* parent) : QWidget(parent)
{
    m_ownSelection = panes.empty() ? QString() : panes.front().id();
    build(std::move(panes));
}

SettingsWindow::SettingsWindow(std::vector<SettingsPane> panes, SelectionBinding selection, QWidget* parent)
    : QWidget(parent), m_externalSelection(std::move(selection))
{
    // Only the starting value is copied; selection() asks the binding as long as there is one.
    m_ownSelection = m_externalSelection->get();
    build(std::move(panes));
}

namespace {

// The pane list: a click on the empty space below the rows keeps the shown pane's row
// selected, since the pane stays shown.
class SidebarList : public QListWidget {
protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        return QListWidget::selectionCommand(index, event);
    }
};

// The pane list's selected row is filled with the readable selection fill, as our painted lists
// are: white text reads on the system accent only 3.6:1. The palette's highlight stays the
// accent, which every focus ring is drawn in.
class SidebarRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem row(option);
        const QColor fill = QuirefoldPalette::selectionFill(option.palette);
        // Both groups get the fill, so the selected row looks the same when the window loses
        // focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            row.palette.setColor(group, QPalette::Highlight, fill);
            row.palette.setColor(group, QPalette::HighlightedText, Qt::white);
        }
        QStyledItemDelegate::paint(painter, row, index);
    }
};

}  // namespace

void SettingsWindow::build(std::vector<SettingsPane> panes)
{
    setMinimumSize(minimumWidth, minimumHeight);

    m_sidebar = new SidebarList;
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMinimumWidth(180);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setSpacing(2);
    m_sidebar->setItemDelegate(new SidebarRowDelegate(m_sidebar));

    m_detail = new QStackedWidget;
    // Being page 0, it shifts each pane by one: pane 0 is page 1. detailContent() and refresh()
    // add this offset.
    m_detail->addWidget(new QWidget);  // shown when no pane matches the selection
    for (SettingsPane& pane : panes) {
        auto* item = new QListWidgetItem(pane.title(), m_sidebar);
        item->setSizeHint(QSize(0, sidebarRowHeight));
        if (const std::optional<IconImage> symbol = SystemSymbols::image(pane.symbol()))
            item->setIcon(iconFor(*symbol));
        item->setData(Qt::UserRole, pane.id());
        // Row, id, title and page must each be added once per pane and in the same order, or later
        // panes would show another pane's content.
        m_ids.push_back(pane.id());
        m_titles.push_back(pane.title());
        std::unique_ptr<QWidget> content = pane.takeContent();
        auto* host = new QWidget;
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        // A pane without content still gets its empty host, which keeps the page numbers in step.
        if (content) {
            // Ownership passes from the unique_ptr to the host, as its parent.
            QWidget* widget = content.release();
            widget->setParent(host);
            // What the content's size policy and layout ask for, as the layout reads it.
            hostLayout->addWidget(widget, 1, paneContentAlignment(QWidgetItem(widget).expandingDirections()));
        }
        m_detail->addWidget(host);
    }

    // The chevron symbols when we have both, else the style's own back and forward arrows.
    std::optional<IconImage> backSymbol = SystemSymbols::image(u"chevron.left");
    std::optional<IconImage> forwardSymbol = SystemSymbols::image(u"chevron.right");
    // Requiring both avoids a mixed pair, and it also ensures that makeButton dereferences a
    // symbol only when there is one.
    const bool haveSymbols = backSymbol && forwardSymbol;
    const auto makeButton = [&](const QString& title, const std::optional<IconImage>& symbol,
                                QStyle::StandardPixmap fallback) {
        auto* button = new QToolButton;
        button->setText(title);
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setIcon(haveSymbols ? iconFor(*symbol) : style()->standardIcon(fallback));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        return button;
    };
    m_back = makeButton(tr("Back"), backSymbol, QStyle::SP_ArrowBack);
    m_forward = makeButton(tr("Forward"), forwardSymbol, QStyle::SP_ArrowForward);
    connect(m_back, &QToolButton::clicked, this, [this] { navigate(SettingsHistory::Direction::back); });
    connect(m_forward, &QToolButton::clicked, this, [this] { navigate(SettingsHistory::Direction::forward); });

    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 6, 8, 6);
    toolbar->setSpacing(2);
    toolbar->addWidget(m_back);
    toolbar->addWidget(m_forward);
    toolbar->addSpacing(8);
    toolbar->addWidget(m_title, 1);

    auto* detailColumn = new QWidget;
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addLayout(toolbar);
    detailLayout->addWidget(m_detail, 1);

    auto* split = new QSplitter(Qt::Horizontal);
    // The rows keep a margin from the column's edges, on the list's own background.
    auto* sidebarColumn = new QWidget;
    sidebarColumn->setBackgroundRole(QPalette::Base);
    sidebarColumn->setAutoFillBackground(true);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(8, 8, 8, 8);
    sidebarLayout->addWidget(m_sidebar);
    split->addWidget(sidebarColumn);
    split->addWidget(detailColumn);
    // The sidebar cannot be hidden.
    split->setCollapsible(0, false);
    split->setCollapsible(1, false);
    // Extra width goes to the detail column, while the sidebar keeps its size.
    split->setStretchFactor(1, 1);
    split->setSizes({200, minimumWidth - 200});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // refresh() sets the current row itself, and without the flag that would come back here as
        // a user's choice. The row is -1 when the list has no current item.
        if (m_syncingSidebar || row < 0 || std::size_t(row) >= m_ids.size())
            return;
        setSelection(m_ids[std::size_t(row)]);
        // The row follows the selection: a caller's binding may refuse the id, and a row whose
        // id an earlier pane shares shows that pane.
        refresh();
    });

    // Set before any change is compared, so the opening selection doesn't become a history entry.
    m_shownSelection = selection();
    refresh();
}

QString SettingsWindow::selection() const
{
    return m_externalSelection ? m_externalSelection->get() : m_ownSelection;
}

void SettingsWindow::setSelection(const QString& id)
{
    if (m_externalSelection)
        m_externalSelection->set(id);
    else
        m_ownSelection = id;
    // Reads the value back and doesn't assume that id was accepted: if the binding keeps its old
    // value, there is no change to record.
    selectionValueChanged();
}

void SettingsWindow::selectionValueChanged()
{
    const QString now = selection();
    if (now == m_shownSelection)
        return;
    // A binding holds only the new value, so the id being left has to come from m_shownSelection.
    const QString old = m_shownSelection;
    m_shownSelection = now;
    m_history.selectionDidChange(old, now);
    refresh();
}

std::optional<std::size_t> SettingsWindow::selectedPane() const
{
    return selectedPaneIndex(m_ids, selection());
}

QString SettingsWindow::navigationTitle() const
{
    const std::optional<std::size_t> index = selectedPane();
    return index ? m_titles[*index] : QString();
}

// Null both when no pane matches the selection and when the matching pane has no content, since
// its host's layout is then empty.
QWidget* SettingsWindow::detailContent() const
{
    const std::optional<std::size_t> index = selectedPane();
    if (!index)
        return nullptr;
    QLayoutItem* item = m_detail->widget(int(*index) + 1)->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

void SettingsWindow::navigate(SettingsHistory::Direction direction)
{
    if (const std::optional<QString> target = m_history.navigate(direction, selection()))
        setSelection(*target);
    // selectionValueChanged() refreshes only when the value differs; this call updates the buttons
    // from the history stacks in either case.
    refresh();
}

void SettingsWindow::refresh()
{
    const std::optional<std::size_t> index = selectedPane();
    m_detail->setCurrentIndex(index ? int(*index) + 1 : 0);
    m_title->setText(navigationTitle());
    // Held across the row changes below, so that currentRowChanged doesn't lead back into
    // setSelection() and refresh().
    m_syncingSidebar = true;
    if (index) {
        m_sidebar->setCurrentRow(int(*index));
    } else {
        // With no matching pane, neither a current row nor a highlight may remain beside the blank
        // page.
        m_sidebar->setCurrentRow(-1);
        m_sidebar->clearSelection();
    }
    m_syncingSidebar = false;
    m_back->setEnabled(m_history.canGoBack());
    m_forward->setEnabled(m_history.canGoForward());
}

}  // namespace qf
