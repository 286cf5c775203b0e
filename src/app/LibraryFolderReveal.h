#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace qf {

class LibraryLocationActions;
class WorkspaceViewModel;

// A bordered button that shows a folder selected in the file manager: in practice the
// library's "library" folder.
class LibraryFolderRevealButton : public QPushButton {
    Q_OBJECT

public:
    enum class Presentation { title, path };

    static QString accessibilityLabel();  // "Open Library Folder"
    static QString accessibilityHint();   // names the file manager
    // "Reveal Library Folder", or the fixed short path "Quirefold/library".
    static QString labelText(Presentation presentation);

    LibraryFolderRevealButton(QString libraryURL, Presentation presentation, QWidget* parent = nullptr);

    const QString& libraryURL() const { return m_libraryURL; }
    Presentation presentation() const { return m_presentation; }

private:
    QString m_libraryURL;
    Presentation m_presentation;
};

// What the Location block shows.
struct LibraryLocationSectionState {
    QString pathText;                   // the root's path, or "No library selected"
    std::optional<QString> revealPath;  // the root, when a library is open

    bool operator==(const LibraryLocationSectionState&) const = default;
};
LibraryLocationSectionState libraryLocationSectionState(const std::optional<QString>& rootPath);

// The "Location" block of the General pane: the open library's root path (one line, cut in the
// middle, selectable), "Reveal in File Manager" for that root, and the create and open buttons.
class LibraryLocationSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int pathMaximumWidth = 420;
    static QString revealButtonTitle();

    explicit LibraryLocationSection(WorkspaceViewModel& model, QWidget* parent = nullptr);

    LibraryLocationSectionState state() const;
    QLineEdit* pathField() const { return m_path; }
    QPushButton* revealButton() const { return m_reveal; }
    LibraryLocationActions* locationActions() const { return m_actions; }

private:
    void refresh();

    WorkspaceViewModel* m_model;
    QLineEdit* m_path;
    QPushButton* m_reveal;
    LibraryLocationActions* m_actions;
};

}  // namespace qf
