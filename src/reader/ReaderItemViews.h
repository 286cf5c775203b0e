#pragma once

#include "model/AppIcon.h"

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;

namespace qf {

// "This Book" | "Current Shelf" above the highlights and bookmarks lists. It shows the scope the
// lists actually use; the shelf choice is disabled while no shelf is active.
class ReaderItemScopePicker : public QWidget {
    Q_OBJECT

public:
    explicit ReaderItemScopePicker(QWidget* parent = nullptr);

    void setState(bool shelfScopeChosen, bool shelfAvailable);
    bool showsShelf() const { return m_showsShelf; }
    bool shelfAvailable() const { return m_shelfAvailable; }
    QAbstractButton* segment(bool shelf) const { return shelf ? m_shelf : m_book; }

    QSize sizeHint() const override;

signals:
    // A segment was chosen (also the one already selected).
    void scopeChosen(bool shelf);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF capsuleRect(bool shelf) const;

    QAbstractButton* m_book;
    QAbstractButton* m_shelf;
    bool m_showsShelf = false;
    bool m_shelfAvailable = false;
    double m_capsuleX = -1;
    QVariantAnimation* m_slide;
};

// The icon and title that fill an item list's place when the scope holds no items.
class ReaderItemEmptyState : public QWidget {
    Q_OBJECT

public:
    ReaderItemEmptyState(const QString& title, AppIcon icon, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    AppIcon m_icon;
};

}  // namespace qf
