/*
 * Builds the onboarding block, where the user creates or opens a library, and the compact pair of
 * buttons that offers the same two choices. Both take their texts and icons from
 * libraryLocationChoices() and run the callback they were given on a click. Readiness flows one
 * way: setLibraryReady() asks onboardingActionsState() what to show, enables or disables the cards
 * and fades the divider. A card answers the enabled change in changeEvent(), where applyLook()
 * restyles its frame, icon and title.
 */
#include "app/OnboardingActions.h"

#include "app/OnboardingCardStyle.h"
#include "iconviews/IconRendering.h"
#include "model/KitResources.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

// The order matters: OnboardingActions and LibraryLocationActions both pair entry 0 with the
// create callback and entry 1 with the open one, so swapping the entries would run the wrong
// action.
const std::array<LibraryLocationChoice, 2>& libraryLocationChoices()
{
    static const std::array<LibraryLocationChoice, 2> choices{
        LibraryLocationChoice{QStringLiteral("Create New Library"),
                              QStringLiteral("Choose a folder for a new private home for your books."),
                              AppIcon::folderPlus, QStringLiteral("Create New Library\u2026")},
        LibraryLocationChoice{QStringLiteral("Open Existing Library"),
                              QStringLiteral("Reconnect the Quirefold library you already use."), AppIcon::library,
                              QStringLiteral("Open Existing Library\u2026")},
    };
    return choices;
}

// A ready library gives {false, 0.5}: cards off, divider at half opacity. Without one the result
// is {true, 1.0}.
OnboardingActionsState onboardingActionsState(bool libraryReady)
{
    return {!libraryReady, libraryReady ? 0.5 : 1.0};
}

namespace {

// The title's colour: primary text, or secondary text for a dimmed card, from `source`'s palette.
void colourLabel(QLabel* label, const QPalette& source, bool primary)
{
    using QuirefoldPalette::TextLevel;
    // Starts from the label's own palette so that its other roles stay. The colour comes from
    // `source`, as the label's own text colour may already be an earlier choice made here.
    QPalette palette = label->palette();
    const QColor colour = QuirefoldPalette::textColor(source, primary ? TextLevel::primary : TextLevel::secondary);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    label->setPalette(palette);
}

// A one-pixel line, as wide as its layout allows. The colour is read from the palette at each
// paint, so it follows a palette change.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QuirefoldPalette::separator(palette()));
    }
};

}  // namespace

// The children are built first and the enabled state is set last: disabling sends an
// EnabledChange, whose handler runs applyLook(), and that needs the frame, the icon and the title.
LibraryLocationActionCard::LibraryLocationActionCard(const LibraryLocationChoice& choice, bool isEnabled,
                                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    // Child labels draw the words and the button's own text stays empty, so assistive technology
    // gets the title and description from here.
    setAccessibleName(choice.title);
    setAccessibleDescription(choice.description);
    setToolTip(QString());
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);

    // No layout of its own: a layout would answer the list's height-for-width questions in
    // place of heightForWidth() below. The frame simply covers the button.
    m_frame = new OnboardingCardFrame(this);

    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_icon = new TintedIconView(choice.icon.image(), OnboardingCardLook::iconSize, m_frame);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(choice.title, m_frame);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = TextStyles::font(TextStyle::headline);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_description =
        new StyledLabel(choice.description, TextStyle::subheadline, QuirefoldPalette::TextLevel::secondary, m_frame);
    m_description->setWordWrap(true);
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    // Stretch 1 gives the texts all the width that the icon and the gap leave; heightForWidth()
    // counts on this.
    row->addLayout(texts, 1);

    // An empty callback makes the click do nothing, where calling an empty std::function would
    // throw.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    setEnabled(isEnabled);
    // Enabling a card that is already enabled sends no event, so the first look has to be applied
    // directly.
    applyLook();
}

QSize LibraryLocationActionCard::sizeHint() const
{
    const int width = 480;
    return QSize(width, heightForWidth(width));
}

QSize LibraryLocationActionCard::minimumSizeHint() const
{
    // At 200 the texts wrap at 116: 200 less 40 of padding, 28 of icon and 16 of gap.
    return QSize(200, heightForWidth(200));
}

// Works out by hand what the frame's layout will need. A width of 480 leaves 440 inside the
// padding and 396 for the texts; the height is the taller of texts and icon, plus 20 above and 20
// below.
int LibraryLocationActionCard::heightForWidth(int width) const
{
    // The frame's padding around the icon and the wrapping texts.
    const QMargins padding = m_frame->contentsMargins();
    const int inner = width - padding.left() - padding.right();
    const int textWidth = inner - m_icon->width() - m_frame->layout()->spacing();
    // The title does not wrap, so its hint holds at any width. The 4 is the text column's spacing
    // from the constructor and must change with it. The floor of 1 covers very narrow cards: a
    // width of 80 would give 40 - 28 - 16 = -4.
    const int texts = m_title->sizeHint().height() + 4 + m_description->heightForWidth(std::max(textWidth, 1));
    return padding.top() + std::max(texts, m_icon->height()) + padding.bottom();
}

void LibraryLocationActionCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The button has no layout, so nothing else would size the frame.
    m_frame->setGeometry(rect());
}

// QAbstractButton leaves paintEvent() pure virtual, so the override is needed even though it is
// empty.
void LibraryLocationActionCard::paintEvent(QPaintEvent*)
{
    // The frame draws the card; the button only takes the clicks.
}

// The title's colour is stored in its palette, so a palette change has to apply it again.
// applyLook() touches only the children, so it does not bring this handler back.
void LibraryLocationActionCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        applyLook();
}

void LibraryLocationActionCard::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // Focus by any reason but the mouse shows the ring, which includes the window becoming active
    // again.
    m_frame->setFocusRingShown(event->reason() != Qt::MouseFocusReason);
}

void LibraryLocationActionCard::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    m_frame->setFocusRingShown(false);
}

void LibraryLocationActionCard::keyPressEvent(QKeyEvent* event)
{
    // Return chooses the card, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // click() emits clicked(), so the key runs the same callback as the mouse. The event is
        // not passed on either way, so the parent does not see Return.
        if (isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void LibraryLocationActionCard::applyLook()
{
    const OnboardingCardLook look = OnboardingCardLook::forEnabled(isEnabled());
    m_frame->setCardEnabled(isEnabled());
    m_icon->setTint(look.accentIcon ? TintedIconView::Tint::accent : TintedIconView::Tint::secondary);
    colourLabel(m_title, palette(), look.primaryTitle);
}

OrDivider::OrDivider(QWidget* parent)
    : QWidget(parent)
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(12);
    // Equal stretch on the two rules keeps the label in the middle.
    row->addWidget(new Rule(this), 1, Qt::AlignVCenter);
    auto* label =
        new StyledLabel(QStringLiteral("OR"), TextStyle::caption1, QuirefoldPalette::TextLevel::secondary, this);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(new Rule(this), 1, Qt::AlignVCenter);
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
}

// The value is kept apart from the effect, which is switched off at 1.0 so that the divider is
// painted directly; 0.5 switches it on.
void OrDivider::setDividerOpacity(double opacity)
{
    m_opacityValue = opacity;
    m_opacity->setOpacity(opacity);
    m_opacity->setEnabled(opacity < 1.0);
}

// Stacks the cards, divider and arrow from the top. A null `addBooks` leaves nothing below the
// arrow but the stretch.
OnboardingActions::OnboardingActions(bool libraryReady, std::function<void()> createLibrary,
                                     std::function<void()> openLibrary, QWidget* addBooks, QWidget* parent)
    : QWidget(parent)
    , m_libraryReady(libraryReady)
    , m_addBooks(addBooks)
{
    setObjectName(QStringLiteral("onboardingActions"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    const auto& choices = libraryLocationChoices();
    const OnboardingActionsState state = onboardingActionsState(libraryReady);
    m_create = new LibraryLocationActionCard(choices[0], state.cardsEnabled, std::move(createLibrary), this);
    m_create->setObjectName(QStringLiteral("createLibraryCard"));
    m_divider = new OrDivider(this);
    m_open = new LibraryLocationActionCard(choices[1], state.cardsEnabled, std::move(openLibrary), this);
    m_open->setObjectName(QStringLiteral("openLibraryCard"));
    stack->addWidget(m_create);
    stack->addWidget(m_divider);
    stack->addWidget(m_open);

    const int arrowSize = TextStyles::pixelSize(TextStyle::title3, TextStyles::bodyPixelSize());
    m_arrow = new TintedIconView(SystemSymbols::image(u"arrow.down").value_or(IconImage()), arrowSize, this);
    m_arrow->setObjectName(QStringLiteral("onboardingArrow"));
    stack->addSpacing(4);
    stack->addWidget(m_arrow, 0, Qt::AlignHCenter);
    stack->addSpacing(4);

    if (m_addBooks) {
        // From here on the block deletes the widget along with its other children.
        m_addBooks->setParent(this);
        stack->addWidget(m_addBooks);
    }
    // Extra height stays below the block; the cards keep the height of their text.
    stack->addStretch(1);
    // The cards already have their state from their constructors; the divider, created at full
    // opacity, gets its own here.
    setLibraryReady(libraryReady);
}

// May be called again at any time, in either direction, as each call sets the whole state anew.
void OnboardingActions::setLibraryReady(bool libraryReady)
{
    m_libraryReady = libraryReady;
    const OnboardingActionsState state = onboardingActionsState(libraryReady);
    m_create->setEnabled(state.cardsEnabled);
    m_open->setEnabled(state.cardsEnabled);
    m_divider->setDividerOpacity(state.dividerOpacity);
}

LibraryLocationActions::LibraryLocationActions(Presentation, std::function<void()> createLibrary,
                                               std::function<void()> openLibrary, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const auto& choices = libraryLocationChoices();
    // Adds one button to the row per call, so the order of the calls is the order on screen.
    auto makeButton = [this, row](const LibraryLocationChoice& choice, std::function<void()> action) {
        auto* button = new QPushButton(iconFor(choice.icon.image()), choice.compactTitle, this);
        button->setIconSize(QSize(14, 14));
        // The accessible name is the plain title, without the ellipsis of the visible text.
        button->setAccessibleName(choice.title);
        // In a dialog a push button would otherwise become the default on focus and answer Return.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_create = makeButton(choices[0], std::move(createLibrary));
    m_create->setObjectName(QStringLiteral("createLibraryButton"));
    m_open = makeButton(choices[1], std::move(openLibrary));
    m_open->setObjectName(QStringLiteral("openLibraryButton"));
    row->addStretch(1);
}

}  // namespace qf
