/*
 * Describes the reader's sidebar menu as plain entries and turns them into a QMenu.
 * readerSidebarMenu takes a snapshot of the view models, with check marks, shelves and enabled
 * states as they are at that moment, so a menu is built anew for each showing. The presenter walks
 * the entries, files each action under a random key in m_actions and runs it by that key when its
 * menu item is triggered. Building a menu clears those keys, so only the latest menu's items still
 * act.
 */
#include "ReaderSidebarMenu.h"

#include "model/AppNotification.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "platform/core/NotificationCenter.h"
#include "workspace/ReaderViewModel.h"
#include "workspace/WorkspaceViewModel.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qf {

QString title(ReaderContentMode mode)
{
    switch (mode) {
    case ReaderContentMode::tableOfContents:
        return QStringLiteral("Table of Contents");
    case ReaderContentMode::thumbnails:
        return QStringLiteral("Thumbnails");
    case ReaderContentMode::highlights:
        return QStringLiteral("Highlights");
    case ReaderContentMode::bookmarks:
        return QStringLiteral("Bookmarks");
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets
    // compilers warn about a mode added later.
    return {};
}

AppIcon icon(ReaderContentMode mode)
{
    switch (mode) {
    case ReaderContentMode::tableOfContents:
        return AppIcon::list;
    case ReaderContentMode::thumbnails:
        return AppIcon::grid;
    case ReaderContentMode::highlights:
        return AppIcon::highlighter;
    case ReaderContentMode::bookmarks:
        return AppIcon::bookmark;
    }
    return AppIcon::list;
}

// Text that matches no mode gives an empty optional, so the caller picks the fallback.
std::optional<ReaderContentMode> readerContentMode(const QString& rawValue)
{
    return enumFromRawValue<ReaderContentMode>(QStringView(rawValue));
}

namespace {

// Kind and enabled keep the entry's defaults; a caller that needs another value sets it
// afterwards, as the file manager entry does.
ReaderMenuEntry item(QString title, std::optional<IconImage> image, bool checked, std::function<void()> action)
{
    ReaderMenuEntry entry;
    entry.title = std::move(title);
    entry.image = std::move(image);
    entry.checked = checked;
    entry.action = std::move(action);
    return entry;
}

ReaderMenuEntry separator()
{
    ReaderMenuEntry entry;
    entry.kind = ReaderMenuEntry::Kind::separator;
    return entry;
}

}  // namespace

std::vector<ReaderMenuEntry> readerSidebarMenu(ReaderViewModel& reader, WorkspaceViewModel& model, const Book& book)
{
    // The actions run later, when either view model may be gone. The guarded pointers are null by
    // then, and the action skips that model.
    QPointer<ReaderViewModel> readerRef(&reader);
    QPointer<WorkspaceViewModel> modelRef(&model);
    std::vector<ReaderMenuEntry> entries;

    for (ReaderContentMode mode : allCases<ReaderContentMode>())
        entries.push_back(item(title(mode), icon(mode).image(title(mode)), reader.contentMode() == mode,
                               [readerRef, mode] {
                                   if (readerRef)
                                       readerRef->setContentMode(mode);
                               }));
    entries.push_back(separator());

    // The mode goes to the open reader and, together with the book, to the workspace. The book is
    // captured as a copy because the caller's reference need not last until the click.
    for (ReaderDisplayMode mode : allCases<ReaderDisplayMode>())
        entries.push_back(item(title(mode), std::nullopt, reader.displayMode() == mode,
                               [readerRef, modelRef, mode, book] {
                                   if (readerRef)
                                       readerRef->setDisplayMode(mode);
                                   if (modelRef)
                                       modelRef->setDisplayMode(mode, book);
                               }));
    entries.push_back(separator());

    entries.push_back(item(QStringLiteral("New Shelf…"), AppIcon(AppIcon::folderPlus).image(QStringLiteral("New Shelf…")),
                           false, [modelRef] {
                               if (modelRef)
                                   modelRef->setShowNewShelf(true);
                           }));
    entries.push_back(item(QStringLiteral("Manage Shelves…"),
                           AppIcon(AppIcon::sliders).image(QStringLiteral("Manage Shelves…")), false, [modelRef] {
                               // The section is set before the notification goes out, so whoever
                               // handles it finds the shelves section already chosen. The
                               // notification is posted even when the model is gone.
                               if (modelRef)
                                   modelRef->setSettingsSection(SettingsSection::shelves);
                               NotificationCenter::standard().post(AppNotification::openSettings);
                           }));

    ReaderMenuEntry change;
    change.kind = ReaderMenuEntry::Kind::submenu;
    change.title = QStringLiteral("Change Shelf");
    const auto& active = model.activeShelfID();
    // "All Books" stands for having no active shelf: it is checked when the id is empty, and
    // choosing it clears the id.
    change.children.push_back(item(QStringLiteral("All Books"),
                                   ShelfIconView::image(QStringLiteral("library-big"), QStringLiteral("All Books")),
                                   !active.has_value(), [modelRef] {
                                       if (modelRef)
                                           modelRef->selectShelf(std::nullopt);
                                   }));
    for (const Shelf& shelf : model.shelves()) {
        // The id is copied because shelf refers into the model's list, which may change before the
        // click. In the check below, an empty active id equals no shelf, so "All Books" and a
        // shelf are never both checked.
        const Uuid id = shelf.id;
        change.children.push_back(item(shelf.name, ShelfIconView::image(shelf.iconName, shelf.name),
                                       active == shelf.id, [modelRef, id] {
                                           if (modelRef)
                                               modelRef->selectShelf(id);
                                       }));
    }
    entries.push_back(std::move(change));
    entries.push_back(separator());

    ReaderMenuEntry reveal = item(QStringLiteral("Show in File Manager"),
                                  AppIcon(AppIcon::folder).image(QStringLiteral("Show in File Manager")), false,
                                  [modelRef, book] {
                                      if (modelRef)
                                          modelRef->showInFinder(book);
                                  });
    // Evaluated once, while the menu is built; it does not follow later changes to the file.
    reveal.enabled = model.canShowInFinder(book);
    entries.push_back(std::move(reveal));
    return entries;
}

ReaderSidebarMenuPresenter::ReaderSidebarMenuPresenter(QObject* parent)
    : QObject(parent)
{
}

// The menu is parented to the owner widget, which may outlive the presenter, so it is removed here
// rather than left with items that no longer act.
ReaderSidebarMenuPresenter::~ReaderSidebarMenuPresenter()
{
    delete m_menu;
}

// Calls itself for submenus. All levels share m_actions, so the map must be cleared before the
// outermost call and not in here.
void ReaderSidebarMenuPresenter::addEntries(QMenu* menu, const std::vector<ReaderMenuEntry>& entries)
{
    for (const ReaderMenuEntry& entry : entries) {
        QString text = entry.title;
        // Qt reads a single ampersand in menu text as a shortcut marker. A shelf named "R&D"
        // becomes "R&&D" here and is displayed as "R&D".
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        switch (entry.kind) {
        case ReaderMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case ReaderMenuEntry::Kind::submenu: {
            QMenu* sub = menu->addMenu(text);
            sub->setTitle(text);
            addEntries(sub, entry.children);
            break;
        }
        case ReaderMenuEntry::Kind::item: {
            QAction* action = menu->addAction(text);
            if (entry.image)
                action->setIcon(iconFor(*entry.image));
            // Only a checked entry is checkable, so the others show no empty box. A click toggles
            // the checked item off, which does no harm because the next showing builds new
            // actions.
            action->setCheckable(entry.checked);
            action->setChecked(entry.checked);
            action->setEnabled(entry.enabled);
            // A random key cannot clash with one from an earlier menu, so a late trigger from an
            // old item finds nothing instead of running a new item's action.
            const QString key = Uuid::random().toString();
            action->setData(key);
            m_actions.insert(key, entry.action);
            connect(action, &QAction::triggered, this, [this, key] { performAction(key); });
            break;
        }
        }
    }
}

// The returned menu belongs to owner and lasts until the next build, or until the owner or the
// presenter is destroyed.
QMenu* ReaderSidebarMenuPresenter::buildMenu(const std::vector<ReaderMenuEntry>& entries, QWidget* owner)
{
    m_actions.clear();
    // Deletion is deferred because the old menu may still be handling the event that led here.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(owner);
    addEntries(m_menu, entries);
    return m_menu;
}

QMenu* ReaderSidebarMenuPresenter::showMenu(ReaderViewModel& reader, WorkspaceViewModel& model, const Book& book,
                                            QWidget* owner)
{
    QMenu* menu = buildMenu(readerSidebarMenu(reader, model, book), owner);
    // Without an owner the menu is built and returned but not shown.
    if (!owner)
        return menu;
    // The popup waits for the next turn of the event loop, so the caller gets the menu back first.
    // Another build or the owner's end may delete the menu in between, which the guarded pointer
    // detects. The cursor position is read when the menu opens, not when it was requested.
    QPointer<QMenu> shown(menu);
    QTimer::singleShot(0, this, [shown] {
        if (shown)
            shown->popup(QCursor::pos());
    });
    return menu;
}

void ReaderSidebarMenuPresenter::performAction(const QString& key)
{
    const auto it = m_actions.constFind(key);
    // Keys cleared by a later build and entries without an action are ignored.
    if (it != m_actions.constEnd() && it.value())
        it.value()();
}

}  // namespace qf
