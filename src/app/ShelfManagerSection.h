#pragma once

#include "app/ShelfEditorSheet.h"
#include "model/Shelf.h"
#include "model/Uuid.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace qf {

class WorkspaceViewModel;

// One row of the shelf list.
struct ShelfManagerRowState {
    Uuid id;
    QString iconName;
    QString name;
    std::optional<QString> description;  // shown only when not empty
    QString toolTip;                     // the name, and the description on a second line

    bool operator==(const ShelfManagerRowState&) const = default;
};

// What the Shelves pane shows.
struct ShelfManagerState {
    std::vector<ShelfManagerRowState> rows;
    std::optional<QString> emptyText;  // when there are no shelves
    bool newShelfEnabled = true;
    // Why "New Shelf…" is greyed: shelves need an open library.
    std::optional<QString> newShelfReason;

    bool operator==(const ShelfManagerState&) const = default;
};
ShelfManagerState shelfManagerState(const std::vector<Shelf>& shelves, bool libraryOpen);

// The text telling why shelves cannot be made while no library is open.
QString shelfEditsNeedLibraryReason();

// Saves an edited shelf through the workspace's store runner (reload after); nothing while no
// library is open. The list keeps the old values until the reload arrives.
void saveEditedShelf(WorkspaceViewModel& model, const Shelf& shelf, const QString& name, const QString& iconName,
                     const QString& description);

// One shelf: icon, name and description on one line each, "Edit…" and "Delete".
class ShelfManagerRow : public QWidget {
    Q_OBJECT

public:
    ShelfManagerRow(const ShelfManagerRowState& state, QWidget* parent = nullptr);
    const ShelfManagerRowState& state() const { return m_state; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* deleteButton() const { return m_delete; }

signals:
    void editRequested();
    void deleteRequested();

private:
    ShelfManagerRowState m_state;
    QPushButton* m_edit;
    QPushButton* m_delete;
};

// The Shelves pane: "All Books" as the fixed collection, the user's shelves with edit and
// delete, and "New Shelf…" (greyed with its reason while no library is open). Its sheets and
// the delete confirmation are window-modal and opened with open().
class ShelfManagerSection : public QScrollArea {
    Q_OBJECT

public:
    static QString footerText();
    static QString deleteTitle();
    static QString deleteMessage();

    explicit ShelfManagerSection(WorkspaceViewModel& model, QWidget* parent = nullptr);

    ShelfManagerState state() const;

    // The pane's own presentation state.
    bool showsNewShelf() const { return m_showsNewShelf; }
    void setShowsNewShelf(bool shows);
    const std::optional<Shelf>& shelfToEdit() const { return m_shelfToEdit; }
    void setShelfToEdit(const std::optional<Shelf>& shelf);
    const std::optional<Shelf>& shelfToDelete() const { return m_shelfToDelete; }
    void setShelfToDelete(const std::optional<Shelf>& shelf);

    QList<ShelfManagerRow*> rows() const;
    QLabel* emptyLabel() const { return m_empty; }
    QPushButton* newShelfButton() const { return m_newShelf; }
    QLabel* reasonLabel() const { return m_reason; }
    ShelfEditorSheet* newShelfSheet() const { return m_newSheet; }
    ShelfEditorSheet* editShelfSheet() const { return m_editSheet; }
    QMessageBox* deleteConfirmation() const { return m_deleteDialog; }
    QPushButton* deleteConfirmButton() const { return m_deleteButton; }

private:
    void scheduleRefresh();
    void refresh();

    WorkspaceViewModel* m_model;
    bool m_showsNewShelf = false;
    std::optional<Shelf> m_shelfToEdit;
    std::optional<Shelf> m_shelfToDelete;
    bool m_refreshPending = false;

    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QPushButton* m_newShelf;
    QLabel* m_reason;
    QPointer<ShelfEditorSheet> m_newSheet;
    QPointer<ShelfEditorSheet> m_editSheet;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QPushButton> m_deleteButton;
};

}  // namespace qf
