#pragma once

#include "platform/ui/CenteredColumnPage.h"
#include "store/LibraryImporter.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qf {

class LibraryFolderRevealButton;
class OnboardingActions;
class OnboardingCardFrame;
class TintedIconView;
class WorkspaceViewModel;

// What the add-books card's action area shows; the first that applies.
enum class AddBooksActionArea { summary, progress, buttons };
AddBooksActionArea addBooksActionArea(bool hasSummary, bool hasProgress);

// The import's progress: "Preparing…" with an indeterminate indicator until the files are
// counted, then a bar and "Adding books · done / total".
struct ImportProgressTexts {
    bool indeterminate = true;
    QString text;

    bool operator==(const ImportProgressTexts&) const = default;
};
ImportProgressTexts importProgressTexts(std::int64_t done, std::int64_t total);

// The outcome of an import.
struct ImportSummaryTexts {
    // The files not added that are named one by one; the rest are counted.
    static constexpr qsizetype notAddedShown = 5;

    QString headline;
    QStringList lines;    // coming soon, skipped, failed: only those with a count; then each file not added
    QString buttonTitle;  // "Continue", or "Try Again" when nothing was added

    bool operator==(const ImportSummaryTexts&) const = default;
};
ImportSummaryTexts importSummaryTexts(const LibraryImportSummary& summary);

// The paragraphs of the format notice under the empty library.
QStringList emptyLibraryNotice(std::int64_t comingSoonFiles);

// The add-books buttons. The desktop's file panel takes files or a folder, not both at once,
// so there are two.
struct AddBooksButtons {
    static QString addFilesTitle();   // "Add Files…"
    static QString addFolderTitle();  // "Add Folder…"
};

class ImportProgressView : public QWidget {
    Q_OBJECT

public:
    static constexpr int barWidth = 280;
    explicit ImportProgressView(QWidget* parent = nullptr);
    void setProgress(std::int64_t done, std::int64_t total);
    QProgressBar* bar() const { return m_bar; }
    QLabel* label() const { return m_label; }

private:
    QProgressBar* m_bar;
    QLabel* m_label;
};

class ImportSummaryView : public QWidget {
    Q_OBJECT

public:
    explicit ImportSummaryView(QWidget* parent = nullptr);
    void setSummary(const LibraryImportSummary& summary);
    QLabel* headlineLabel() const { return m_headline; }
    QStringList lineTexts() const;
    QPushButton* button() const { return m_button; }

signals:
    void dismissed();

private:
    QLabel* m_headline;
    QWidget* m_lines;
    QPushButton* m_button;
};

// The add-books card: heading, the add buttons (or the import's progress, or its outcome), and
// while a library is open the line telling where it is. Dimmed and inert when not enabled.
class AddBooksCard : public QWidget {
    Q_OBJECT

public:
    AddBooksCard(WorkspaceViewModel& model, bool isEnabled, QWidget* parent = nullptr);

    bool isCardEnabled() const { return m_enabled; }
    AddBooksActionArea actionArea() const;

    OnboardingCardFrame* frame() const { return m_frame; }
    TintedIconView* iconView() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* addFilesButton() const { return m_addFiles; }
    QPushButton* addFolderButton() const { return m_addFolder; }
    QWidget* buttonsArea() const { return m_buttons; }
    ImportProgressView* progressView() const { return m_progress; }
    ImportSummaryView* summaryView() const { return m_summary; }
    QWidget* locationLine() const { return m_location; }
    LibraryFolderRevealButton* revealButton() const { return m_reveal; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyLook();

    WorkspaceViewModel* m_model;
    bool m_enabled;
    OnboardingCardFrame* m_frame;
    TintedIconView* m_icon;
    QLabel* m_title;
    QWidget* m_buttons;
    QPushButton* m_addFiles;
    QPushButton* m_addFolder;
    ImportProgressView* m_progress;
    ImportSummaryView* m_summary;
    QWidget* m_location;
    LibraryFolderRevealButton* m_reveal = nullptr;
};

// The page shown for an open library that holds no books: the welcome, the onboarding block
// with its location cards done and the add-books card live, and the format notice.
class EmptyLibraryState : public CenteredColumnPage {
    Q_OBJECT

public:
    static constexpr int contentWidth = 560;
    static constexpr int noticeWidth = 520;

    explicit EmptyLibraryState(WorkspaceViewModel& model, QWidget* parent = nullptr);

    OnboardingActions* onboarding() const { return m_onboarding; }
    AddBooksCard* addBooksCard() const { return m_card; }
    QStringList noticeTexts() const;

private:
    void refreshNotice();

    WorkspaceViewModel* m_model;
    OnboardingActions* m_onboarding;
    AddBooksCard* m_card;
    QLabel* m_notice;
    QLabel* m_waiting;
};

}  // namespace qf
