#pragma once

#include "model/ScanReport.h"
#include "workspace/WorkspaceViewModel.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QStackedWidget;

namespace qf {

class LibraryScanStatus;

// The floating capsule of a manual rescan: the live scan status while it runs, then the
// result for a moment. The workspace decides when it shows and what it says; clicks pass
// through it to the screen below.
class ManualRescanFeedbackOverlay : public QWidget {
    Q_OBJECT

public:
    using Feedback = WorkspaceViewModel::ManualRescanFeedback;

    static constexpr int contentWidth = 320;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;

    explicit ManualRescanFeedbackOverlay(QWidget* parent = nullptr);

    void setFeedback(const Feedback& feedback, const ScanReport& report);

    // "Library is up to date", "Added 1 book", "Added 12 books".
    static QString message(std::int64_t addedBooks);
    // "Rescanning library" while scanning, else the result line.
    static QString accessibilityText(const Feedback& feedback);
    // Under the result: the files the scan skipped and why ("“b.pdf”: Duplicate skipped"), the
    // first few of them; empty when it skipped none.
    static QString skippedText(const ScanReport& report);

    QSize sizeHint() const override;
    LibraryScanStatus* scanStatus() const { return m_status; }
    QLabel* resultLabel() const { return m_result; }
    QLabel* skippedLabel() const { return m_skipped; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedWidget* m_pages;
    LibraryScanStatus* m_status;
    QWidget* m_resultPage;
    QLabel* m_result;
    QLabel* m_skipped;
};

}  // namespace qf
