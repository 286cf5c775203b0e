/*
 * Draws a row of icon buttons for choosing a shelf and builds the menus that open from it. Clicks
 * and menu commands only call the view model; its change signals schedule a rebuild, which
 * computes a fresh ShelfStripState and lays the row out from it. The all-books, more and new-shelf
 * buttons are made once and kept, while the shelf tiles are deleted and made anew by each rebuild.
 * The menu of further shelves reads the state left by the last rebuild, whereas a tile's context
 * menu looks its shelf up in the model.
 */
#include "ShelfSectionMenu.h"

#include "HomeStyle.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/AppIcon.h"
#include "model/IconImage.h"
#include "model/ShelfIcon.h"
#include "workspace/WorkspaceViewModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace qf {

StripButton::StripButton(QString iconName, bool isShelfIcon, double iconSize, Shape shape, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(std::move(iconName))
    , m_isShelfIcon(isShelfIcon)
    , m_iconSize(iconSize)
    , m_shape(shape)
{
    // The hit radius of 13 in hitButton is half this side, so the two must change together.
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// Takes a function rather than a colour, so each paint resolves the tint against the palette of
// that moment. An empty function falls back to the primary text colour.
void StripButton::setTint(std::function<QColor(const QPalette&)> tint)
{
    m_tint = std::move(tint);
    update();
}

void StripButton::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

// A circle ignores clicks in its corners: the centre is (13, 13), so the point (0, 0) lies about
// 18.4 away, beyond the radius of 13.
bool StripButton::hitButton(const QPoint& pos) const
{
    if (m_shape == Shape::circle)
        return QLineF(QPointF(pos), QRectF(rect()).center()).length() <= 13;
    return rect().contains(pos);
}

void StripButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (m_shape == Shape::circle) {
        p.setPen(Qt::NoPen);
        p.setBrush(HomeStyle::fill(0, palette()));
        p.drawEllipse(r);
    } else if (m_highlighted) {
        QColor faint = HomeStyle::accent(palette());
        faint.setAlphaF(0.2f);
        QPainterPath path;
        path.addRoundedRect(r, 5, 5);
        p.fillPath(path, faint);
    }
    // A name that AppIcon does not know leaves this image default-constructed, and it is still
    // handed to renderIcon.
    IconImage image;
    if (m_isShelfIcon) {
        image = ShelfIconView::image(m_iconName, std::nullopt);
    } else if (auto icon = AppIcon::fromRawValue(m_iconName)) {
        image = icon->image();
    }
    const QColor tint = m_tint ? m_tint(palette()) : HomeStyle::primaryText(palette());
    const double dpr = devicePixelRatioF();
    const QRectF iconRect(r.center().x() - m_iconSize / 2, r.center().y() - m_iconSize / 2, m_iconSize, m_iconSize);
    // The icon is rendered in device pixels and drawn into a rectangle in logical ones, which
    // keeps it sharp: size 16 at a ratio of 2 gives a 32 by 32 image drawn at (5, 5).
    p.drawImage(iconRect, renderIcon(image, QSize(int(m_iconSize * dpr), int(m_iconSize * dpr)), tint));
}

namespace {

QColor faintPrimary(const QPalette& palette)
{
    QColor c = HomeStyle::primaryText(palette);
    // Scales the alpha instead of setting it, so a text colour that is already translucent gets
    // fainter still: 0.5 becomes 0.2.
    c.setAlphaF(c.alphaF() * 0.4f);
    return c;
}

}  // namespace

ShelfSectionMenu::ShelfSectionMenu(WorkspaceViewModel& model, int visibleShelfLimit, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_limit(visibleShelfLimit)
{
    setFixedHeight(52);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 0, 8, 0);
    m_row->setSpacing(4);
    m_allBooks = new StripButton(QStringLiteral("library-big"), true, 16, StripButton::Shape::square, this);
    connect(m_allBooks, &QAbstractButton::clicked, this, [this] { m_model.selectShelf(std::nullopt); });
    m_more = new StripButton(QStringLiteral("ellipsis"), false, 14, StripButton::Shape::square, this);
    m_more->setToolTip(QStringLiteral("More Shelves"));
    m_more->setAccessibleName(QStringLiteral("More Shelves"));
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        // The menu is built at the click, so it lists the shelves of the latest rebuild.
        presentMenu(moreShelvesMenu(), m_more->mapToGlobal(QPoint(0, m_more->height())), m_more);
    });
    m_newShelf = new StripButton(QStringLiteral("plus"), false, 14, StripButton::Shape::circle, this);
    m_newShelf->setToolTip(QStringLiteral("New Shelf"));
    m_newShelf->setAccessibleName(QStringLiteral("New Shelf"));
    m_newShelf->setTint([](const QPalette& palette) {
        QColor c = HomeStyle::primaryText(palette);
        c.setAlphaF(c.alphaF() * 0.55f);
        return c;
    });
    connect(m_newShelf, &QAbstractButton::clicked, this, [this] { m_model.setShowNewShelf(true); });
    // At most once per turn of the event loop, and never inside the click of a tile it replaces.
    auto schedule = [this] { m_rebuild.schedule(); };
    connect(&model, &WorkspaceViewModel::shelvesChanged, this, schedule);
    connect(&model, &WorkspaceViewModel::activeShelfIDChanged, this, schedule);
    // The first build runs directly, so the row is filled before the constructor returns.
    rebuild();
}

void ShelfSectionMenu::rebuild()
{
    // This call does the work now, so a rebuild still queued would only repeat it.
    m_rebuild.cancel();
    m_state = ShelfStripState::make(m_model.shelves(), m_model.activeShelfID(), m_limit);
    while (QLayoutItem* item = m_row->takeAt(0))
        delete item;  // the layout's entry only; the buttons stay
    // Deletion is immediate, so a tile's own slot must not call rebuild() directly: the button
    // would be destroyed while its click is still being delivered.
    for (StripButton* tile : m_tiles)
        delete tile;
    m_tiles.clear();

    auto tileTint = [](bool active) {
        // The flag is captured by value because the button keeps this function long after
        // rebuild() has returned.
        return [active](const QPalette& palette) { return active ? HomeStyle::accent(palette) : faintPrimary(palette); };
    };
    m_allBooks->setTint(tileTint(m_state.allBooks.isActive));
    m_allBooks->setCheckable(true);
    // Painting does not look at the checked state; the active look comes from the tint, so both
    // are set from the same flag.
    m_allBooks->setChecked(m_state.allBooks.isActive);
    m_allBooks->setToolTip(HomeStyle::plainToolTip(m_state.allBooks.toolTip));
    m_allBooks->setAccessibleName(m_state.allBooks.accessibleName);
    m_allBooks->setAccessibleDescription(m_state.allBooks.accessibleDescription);
    m_row->addWidget(m_allBooks);
    for (const ShelfStripTile& tile : m_state.tiles) {
        auto* button = new StripButton(tile.iconName, true, 16, StripButton::Shape::square, this);
        button->setTint(tileTint(tile.isActive));
        button->setCheckable(true);
        button->setChecked(tile.isActive);
        // Tooltips of data are escaped: a name is never read as markup.
        button->setToolTip(HomeStyle::plainToolTip(tile.toolTip));
        button->setAccessibleName(tile.accessibleName);
        button->setAccessibleDescription(tile.accessibleDescription);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // Every entry in the state's tiles must carry an identifier, as it is dereferenced
        // unchecked. The copy lets the handlers below outlive the loop's tile.
        const Uuid id = *tile.shelfID;
        connect(button, &QAbstractButton::clicked, this, [this, id] { m_model.selectShelf(id); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, id](const QPoint& pos) {
            presentMenu(shelfContextMenu(id), button->mapToGlobal(pos), button);
        });
        m_tiles.push_back(button);
        m_row->addWidget(button);
    }
    m_more->setVisible(!m_state.moreShelves.empty());
    m_more->setHighlighted(m_state.moreShelvesHighlighted);
    if (!m_state.moreShelves.empty())
        m_row->addWidget(m_more);
    m_row->addWidget(m_newShelf);
    // The stretch takes the leftover width, so the buttons stay packed at the start of the row.
    m_row->addStretch(1);
}

std::vector<MenuItem> ShelfSectionMenu::shelfContextMenu(const Uuid& shelfID) const
{
    std::optional<Shelf> shelf;
    for (const Shelf& s : m_model.shelves())
        if (s.id == shelfID)
            shelf = s;
    // A shelf that is no longer in the model gets an empty menu.
    if (!shelf)
        return {};
    // The guarded pointer becomes null when the model is destroyed, so a command run after that
    // does nothing. Each command also holds its own copy of the shelf, as it was when the menu was
    // built.
    QPointer<WorkspaceViewModel> model(&m_model);
    MenuItem edit = MenuItem::command(QStringLiteral("Edit Shelf\u2026"), [model, shelf] {
        if (model)
            model->setShelfToEdit(*shelf);
    });
    MenuItem remove = MenuItem::command(QStringLiteral("Delete Shelf\u2026"), [model, shelf] {
        if (model)
            model->setShelfToDelete(*shelf);
    });
    return {edit, MenuItem::separator(), remove};
}

std::vector<MenuItem> ShelfSectionMenu::moreShelvesMenu() const
{
    std::vector<MenuItem> entries;
    QPointer<WorkspaceViewModel> model(&m_model);
    for (const ShelfStripMenuItem& item : m_state.moreShelves) {
        MenuItem entry;
        entry.title = item.name;
        // The active shelf shows the check mark.
        entry.checked = item.isChecked;
        // Copied because the next rebuild replaces m_state, and the action must not refer into it.
        const Uuid id = item.shelfID;
        entry.action = [model, id] {
            if (model)
                model->selectShelf(id);
        };
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace qf
