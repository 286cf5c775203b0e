#pragma once

#include "platform/core/AboutInfo.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace qf {

// One pane of the settings window. Its content is built once, when the pane is made.
class SettingsPane {
public:
    // Without an id the title is the id. The title is shown as it stands.
    SettingsPane(QString title, QString symbol, std::optional<QString> id,
                 const std::function<QWidget*()>& content);
    SettingsPane(QString title, QString symbol, const std::function<QWidget*()>& content);

    // The standard About pane: id and title "About", symbol "info.circle".
    static SettingsPane about(const AboutInfo& info, bool appStore);

    const QString& id() const { return m_id; }
    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_symbol; }
    QWidget* content() const { return m_content.get(); }
    // Hands the content over to its new owner.
    std::unique_ptr<QWidget> takeContent() { return std::move(m_content); }

private:
    QString m_id;
    QString m_title;
    QString m_symbol;
    std::unique_ptr<QWidget> m_content;
};

// The history of pane selections that Back and Forward walk, like a browser's. Every real
// change of the selection pushes the previous id on the back stack and empties the forward
// stack; a change caused by Back or Forward is not recorded.
class SettingsHistory {
public:
    enum class Direction { back, forward };

    const QStringList& backStack() const { return m_backStack; }
    const QStringList& forwardStack() const { return m_forwardStack; }
    bool isRestoringHistory() const { return m_isRestoringHistory; }
    bool canGoBack() const { return !m_backStack.isEmpty(); }
    bool canGoForward() const { return !m_forwardStack.isEmpty(); }

    void selectionDidChange(const QString& oldID, const QString& newID);
    // The id to select for a step from `current`, none when the stack is empty.
    std::optional<QString> navigate(Direction direction, const QString& current);

private:
    QStringList m_backStack;
    QStringList m_forwardStack;
    bool m_isRestoringHistory = false;
};

// The index of the first pane whose id equals the selection, none when no pane matches.
std::optional<std::size_t> selectedPaneIndex(const std::vector<QString>& paneIDs, const QString& selection);

// How a pane's content sits in the detail column: at the top leading corner at its own size,
// except along a direction in which it asks to grow (a scrolling form fills the column).
Qt::Alignment paneContentAlignment(Qt::Orientations expandingDirections);

// A settings window's content: a sidebar listing the panes, the selected pane beside it, and
// Back and Forward buttons over the history of selections. The selection is the window's own,
// or lives with the caller.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    // A selection owned by the caller. The caller tells the window of its own changes with
    // selectionValueChanged(); the window shows and records them like a click.
    struct SelectionBinding {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 500;

    // Selects the first pane ("" without panes).
    explicit SettingsWindow(std::vector<SettingsPane> panes, QWidget* parent = nullptr);
    SettingsWindow(std::vector<SettingsPane> panes, SelectionBinding selection, QWidget* parent = nullptr);

    QString selection() const;
    void setSelection(const QString& id);
    const SettingsHistory& history() const { return m_history; }
    // The selected pane's index, none when the selection names no pane.
    std::optional<std::size_t> selectedPane() const;
    // The selected pane's title; empty when none is selected.
    QString navigationTitle() const;

    void navigate(SettingsHistory::Direction direction);

    QListWidget* sidebar() const { return m_sidebar; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    // The content shown in the detail column, none when it is empty.
    QWidget* detailContent() const;

public slots:
    // Records and shows a change of the selection's value.
    void selectionValueChanged();

private:
    void build(std::vector<SettingsPane> panes);
    void refresh();

    std::vector<QString> m_ids;
    std::vector<QString> m_titles;
    QString m_ownSelection;
    std::optional<SelectionBinding> m_externalSelection;
    QString m_shownSelection;
    SettingsHistory m_history;

    QListWidget* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    bool m_syncingSidebar = false;
};

}  // namespace qf
