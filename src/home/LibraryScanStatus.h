#pragma once

#include "ScanStatusState.h"

#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QProgressBar;
class QHBoxLayout;

namespace qf {

// The spinning arc shown while a scan has no count to show.
class LibraryActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LibraryActivityIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(14, 14); }
    bool isSpinning() const { return m_animation.state() == QAbstractAnimation::Running; }
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_animation;
    double m_angle = 0;
};

// One line of scan progress: a spinner or a bar, the phase's title and, while indexing, the
// count. Nothing at all while no scan runs.
class LibraryScanStatus : public QWidget {
    Q_OBJECT
public:
    explicit LibraryScanStatus(const ScanReport& report = {}, QWidget* parent = nullptr);
    void setReport(const ScanReport& report);
    const ScanStatusState& state() const { return m_state; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QProgressBar* progressBar() const { return m_bar; }
    LibraryActivityIndicator* indicator() const { return m_indicator; }

private:
    ScanStatusState m_state;
    QHBoxLayout* m_row;
    LibraryActivityIndicator* m_indicator = nullptr;
    QProgressBar* m_bar;
    QLabel* m_title;
    QLabel* m_count;
};

// The scan status in a 320-point capsule of the regular material.
class HomeScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit HomeScanProgress(const ScanReport& report = {}, QWidget* parent = nullptr);
    void setReport(const ScanReport& report);
    LibraryScanStatus* status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LibraryScanStatus* m_status;
};

}  // namespace qf
