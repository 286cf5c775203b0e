#pragma once

#include "model/AppIcon.h"
#include "model/Book.h"
#include "model/IconImage.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "workspace/HomeLibrarySource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <QMenu>
class QWidget;

namespace qf {

class ReaderViewModel;
class WorkspaceViewModel;

// "Table of Contents", "Thumbnails", "Highlights", "Bookmarks".
QString title(ReaderContentMode mode);
AppIcon icon(ReaderContentMode mode);
std::optional<ReaderContentMode> readerContentMode(const QString& rawValue);

// One entry of the reader's pop-up menu, as data.
struct ReaderMenuEntry {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    std::optional<IconImage> image;
    bool checked = false;
    bool enabled = true;
    std::function<void()> action;
    std::vector<ReaderMenuEntry> children;  // a submenu's items
};

// The reader's pop-up menu: sidebar contents, page layout, shelves and the book's file.
std::vector<ReaderMenuEntry> readerSidebarMenu(ReaderViewModel& reader, WorkspaceViewModel& model, const Book& book);

// Builds and pops up the reader's menu. Each showing gives its items fresh one-time keys; an
// item of an earlier menu finds no action and does nothing.
class ReaderSidebarMenuPresenter : public QObject {
    Q_OBJECT

public:
    explicit ReaderSidebarMenuPresenter(QObject* parent = nullptr);
    ~ReaderSidebarMenuPresenter() override;

    // Builds the menu, owned by `owner`; it is popped up at the pointer after the current event,
    // and nothing shows without an owner.
    QMenu* showMenu(ReaderViewModel& reader, WorkspaceViewModel& model, const Book& book, QWidget* owner);
    // Builds the menu without showing it (tests and the accessibility path).
    QMenu* buildMenu(const std::vector<ReaderMenuEntry>& entries, QWidget* owner = nullptr);
    // Runs the action stored under an item's key; an unknown key does nothing.
    void performAction(const QString& key);

    int actionCount() const { return static_cast<int>(m_actions.size()); }

private:
    void addEntries(QMenu* menu, const std::vector<ReaderMenuEntry>& entries);

    QHash<QString, std::function<void()>> m_actions;
    QPointer<QMenu> m_menu;
};

}  // namespace qf
