#pragma once

#include "model/Book.h"
#include "model/Shelf.h"
#include "store/DuplicateCandidate.h"
#include "workspace/WorkspaceViewModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QDialog;
class QVariantAnimation;
class QVBoxLayout;

namespace qf {

class ManualRescanFeedbackOverlay;

// The screens and sheets of the main window, made by the parts of the application that own
// them. Each function returns a new widget (parented by the caller).
struct ContentViewFactories {
    std::function<QWidget*(WorkspaceViewModel& model, QWidget* parent)> home;
    std::function<QWidget*(WorkspaceViewModel& model, const Book& book, QWidget* parent)> reader;
    // A shelf editor: none edits a new shelf. `save` gets name, icon name and description;
    // the sheet closes itself after calling it.
    using ShelfSave = std::function<void(const QString& name, const QString& iconName, const QString& description)>;
    std::function<QDialog*(const std::optional<Shelf>& shelf, ShelfSave save, QWidget* parent)> shelfEditor;
    // `save` gets the new display title, or none to use the extracted one.
    std::function<QDialog*(const Book& book, std::function<void(const std::optional<QString>&)> save, QWidget* parent)>
        displayTitle;
    std::function<QDialog*(WorkspaceViewModel& model, const DuplicateCandidate& candidate, QWidget* parent)>
        duplicateResolution;
};

// The texts of the reading-data confirmation for a request (none: while it closes).
struct MaintenanceDialogTexts {
    QString title;
    QString confirmTitle;
    QString message;
    bool operator==(const MaintenanceDialogTexts&) const = default;
};
MaintenanceDialogTexts maintenanceDialogTexts(std::optional<WorkspaceViewModel::BookMaintenanceKind> kind);

// The root of the main window: the home screen or the reader of one book, the rescan
// overlay above them, and every sheet, confirmation and error alert the workspace asks for.
// A presentation shows while its workspace property is set; closing it by any route clears
// the property. Presentations queue in the order they arrive, one at a time, and the error
// alert goes on top of whatever is open.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 900;
    static constexpr int minimumContentHeight = 560;

    enum class Presentation {
        newShelf,
        editShelf,
        renameBook,
        duplicate,
        deleteShelf,
        libraryCollision,
        removeBook,
        maintenance,
        error,
    };

    ContentView(WorkspaceViewModel& model, ContentViewFactories factories, QWidget* parent = nullptr);
    ~ContentView() override;

    // Called on "Quirefold.openSettings".
    void setOpenSettingsWindow(std::function<void()> open) { m_openSettings = std::move(open); }

    // The edit-shelf sheet's save: updates the shelf in the store and reloads; nothing
    // without an open library.
    static void saveEditedShelf(WorkspaceViewModel& model, const Shelf& shelf, const QString& name,
                                const QString& iconName, const QString& description);

    QWidget* screenWidget() const { return m_screen; }
    ManualRescanFeedbackOverlay* overlay() const { return m_overlay; }
    // The dialog showing a presentation, if it is open.
    QDialog* presented(Presentation presentation) const;
    std::optional<Presentation> currentPresentation() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shown {
        Presentation presentation;
        QPointer<QDialog> dialog;
    };

    void showScreen();
    void updateOverlay();
    void placeOverlay();
    void syncPresentations();
    bool isRequested(Presentation presentation) const;
    QDialog* makeDialog(Presentation presentation);
    void present(Presentation presentation);
    void dismissed(Presentation presentation, QDialog* dialog);
    void clearSubject(Presentation presentation);

    WorkspaceViewModel& m_model;
    ContentViewFactories m_factories;
    std::function<void()> m_openSettings;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_screen;
    std::optional<Uuid> m_readerBookID;
    bool m_showsHome = false;
    ManualRescanFeedbackOverlay* m_overlay;
    QVariantAnimation* m_overlayAnimation;
    std::optional<Shown> m_current;
    std::optional<Shown> m_error;
    std::deque<Presentation> m_queue;
    bool m_syncScheduled = false;
};

}  // namespace qf
