#pragma once

#include "model/AppIcon.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;

namespace qf {

class OnboardingCardFrame;
class TintedIconView;

// One of the two choices of where the library lives.
struct LibraryLocationChoice {
    QString title;
    QString description;
    AppIcon icon;
    QString compactTitle;  // the bordered button's text, with the ellipsis

    bool operator==(const LibraryLocationChoice&) const = default;
};

// "Create New Library", then "Open Existing Library".
const std::array<LibraryLocationChoice, 2>& libraryLocationChoices();

// What the onboarding block shows for `libraryReady`.
struct OnboardingActionsState {
    bool cardsEnabled = true;
    double dividerOpacity = 1.0;

    bool operator==(const OnboardingActionsState&) const = default;
};
OnboardingActionsState onboardingActionsState(bool libraryReady);

// A tall clickable card: the icon, the title and a wrapping description, in the card chrome.
// The whole card is the button; dimmed and inert while not enabled.
class LibraryLocationActionCard : public QAbstractButton {
    Q_OBJECT

public:
    LibraryLocationActionCard(const LibraryLocationChoice& choice, bool isEnabled, std::function<void()> action,
                              QWidget* parent = nullptr);

    OnboardingCardFrame* frame() const { return m_frame; }
    TintedIconView* iconView() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyLook();

    OnboardingCardFrame* m_frame;
    TintedIconView* m_icon;
    QLabel* m_title;
    QLabel* m_description;
};

// A rule, "OR", a rule; decorative.
class OrDivider : public QWidget {
    Q_OBJECT

public:
    explicit OrDivider(QWidget* parent = nullptr);
    void setDividerOpacity(double opacity);
    double dividerOpacity() const { return m_opacityValue; }

private:
    QGraphicsOpacityEffect* m_opacity;
    double m_opacityValue = 1.0;
};

// The onboarding block: the two location cards around the "OR" divider, a downward arrow, and
// the caller's add-books card. With `libraryReady` the cards are dimmed and inert and the
// divider faded; the arrow and the add-books card keep their own look.
class OnboardingActions : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 10;

    // Takes ownership of `addBooks` (may be null).
    OnboardingActions(bool libraryReady, std::function<void()> createLibrary, std::function<void()> openLibrary,
                      QWidget* addBooks, QWidget* parent = nullptr);

    void setLibraryReady(bool libraryReady);
    bool libraryReady() const { return m_libraryReady; }

    LibraryLocationActionCard* createCard() const { return m_create; }
    LibraryLocationActionCard* openCard() const { return m_open; }
    OrDivider* divider() const { return m_divider; }
    TintedIconView* arrow() const { return m_arrow; }
    QWidget* addBooksSlot() const { return m_addBooks; }

private:
    bool m_libraryReady;
    LibraryLocationActionCard* m_create;
    OrDivider* m_divider;
    LibraryLocationActionCard* m_open;
    TintedIconView* m_arrow;
    QWidget* m_addBooks;
};

// The compact pair of bordered buttons "Create New Library…" and "Open Existing Library…",
// always active.
class LibraryLocationActions : public QWidget {
    Q_OBJECT

public:
    enum class Presentation { compact };

    LibraryLocationActions(Presentation presentation, std::function<void()> createLibrary,
                           std::function<void()> openLibrary, QWidget* parent = nullptr);

    QPushButton* createButton() const { return m_create; }
    QPushButton* openButton() const { return m_open; }

private:
    QPushButton* m_create;
    QPushButton* m_open;
};

}  // namespace qf
