// The screen's chrome, apart from what it shows: the toolbar and the stack of detail panes.

#include "ReaderView.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/MenuItem.h"
#include "reader/ReaderSidebar.h"
#include "reader/surface/PDFSearchField.h"
#include "reader/surface/ReaderColors.h"
#include "reader/surface/ReaderItemEditor.h"
#include "workspace/WorkspaceViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>
#include <vector>

namespace qf {

namespace {

// `help` serves as both the tooltip and the accessible name, as the button carries no text. A
// symbol without an image leaves the button without an icon but still named.
QToolButton* symbolButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    if (auto image = SystemSymbols::image(symbol))
        button->setIcon(iconFor(*image));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    // Focus comes by the Tab key only, so clicking a toolbar button does not pull the keyboard
    // focus out of the search field.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The search field on a capsule, with the accent focus ring while it holds the focus (fading in
// and out over 0.15 s).
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(QWidget* parent)
        : QWidget(parent)
        , m_fade(new QVariantAnimation(this))
    {
        // The 12 is the 6 px left and right margin that buildToolbar gives the capsule's layout,
        // which leaves 250 px for the field itself.
        setFixedWidth(250 + 12);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_ring = value.toDouble();
            update();
        });
    }
    // Fades from the ring's present opacity, not from an end of the range: focus lost when the
    // ring has reached 0.4 fades from 0.4 to 0, without a jump to 1 first.
    void setFocusRing(bool on)
    {
        const double target = on ? 1.0 : 0.0;
        // start() does nothing on an animation that is already running, so a fade under way is
        // ended before the new one is set up.
        m_fade->stop();
        const int ms = Animations::duration(150);
        if (ms > 0) {
            m_fade->setDuration(ms);
            m_fade->setStartValue(m_ring);
            m_fade->setEndValue(target);
            m_fade->start();
        } else {
            // With no animation time there is no valueChanged to follow, so the end state is set
            // and repainted here.
            m_ring = target;
            update();
        }
    }
    // The fade's progress from 0 to 1; the painted ring is fainter, as paintEvent scales it by
    // 0.8.
    double ringOpacity() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 px ring is centred on this outline and reaches 1 px beyond it; the inset keeps
        // that outer half from being clipped at the widget's edge.
        const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
        paintMaterial(painter, GlassCapsule::capsulePath(shape), palette(), Material::regular);
        if (m_ring > 0) {
            QColor ring = QuirefoldPalette::accent();
            // Halfway through the fade, m_ring 0.5 gives an alpha of 0.4; the full ring stops at
            // 0.8.
            ring.setAlphaF(float(0.8 * m_ring));
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(GlassCapsule::capsulePath(shape));
        }
    }

private:
    QVariantAnimation* m_fade;
    double m_ring = 0;
};

// "Opening PDF…" over the reader desk colour.
class OpeningView : public QWidget {
public:
    explicit OpeningView(QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto* bar = new QProgressBar(this);
        // An empty range makes the bar a busy indicator, since no progress figure is given to it.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        bar->setAccessibleName(QStringLiteral("Opening PDF"));
        layout->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Opening PDF…"), this);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        layout->addStretch(1);
        setAccessibleName(QStringLiteral("Opening PDF"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up from the palette at each paint, so a palette change needs only a
        // repaint.
        painter.fillRect(rect(), readerDeskColor(palette()));
    }
};

}  // namespace

// The constructor calls this before it connects the models' signals and runs the first updateNow.
// Search input goes to the shared reader model, whose change signals queue an update that ends in
// updateToolbar.
void ReaderView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("reader-toolbar"));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(6);
    m_menuButton = symbolButton(QStringLiteral("ellipsis"), QStringLiteral("Reader menu"), m_toolbar);
    connect(m_menuButton, &QToolButton::clicked, this, &ReaderView::presentSidebarMenu);
    bar->addWidget(m_menuButton);
    // This stretch and the one after the capsule share the spare width, which keeps Home and the
    // search field between the menu button and the zoom group.
    bar->addStretch(1);
    m_homeButton = symbolButton(QStringLiteral("rectangle.grid.3x2"), QStringLiteral("Home"), m_toolbar);
    connect(m_homeButton, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->showLibrary();
    });
    bar->addWidget(m_homeButton);

    auto* capsule = new SearchCapsule(m_toolbar);
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(6, 2, 6, 2);
    m_search = new PDFSearchField(capsule);
    m_search->setFrame(false);
    // The capsule draws its own focus ring, so the native macOS one is turned off.
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_search->palette();
    // A clear base lets the capsule's material show behind the text.
    clear.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(clear);
    capsuleLayout->addWidget(m_search);
    bar->addWidget(capsule);
    m_search->onTextChange = [this](const QString& text) {
        if (m_model)
            m_model->reader()->setSearchQuery(text);
    };
    // The step is a running counter: from 3, next gives 4 and previous then gives 3 again. The
    // changed value is what tells the reader to move.
    m_search->onNext = [this] {
        if (m_model)
            m_model->reader()->setSearchStep(m_model->reader()->searchStep() + 1);
    };
    m_search->onPrevious = [this] {
        if (m_model)
            m_model->reader()->setSearchStep(m_model->reader()->searchStep() - 1);
    };
    m_search->onFocusChange = [this, capsule](bool focused) {
        m_isSearchFocused = focused;
        capsule->setFocusRing(focused);
    };
    bar->addStretch(1);

    m_zoomOut = symbolButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out"), m_toolbar);
    m_actualSize = symbolButton(QStringLiteral("1.magnifyingglass"), QStringLiteral("Actual Size (100%)"), m_toolbar);
    m_zoomIn = symbolButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In"), m_toolbar);
    // m_zoom is read at the click, so repeated clicks each step on from the zoom then in force.
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::zoomedOut(m_zoom)); });
    connect(m_actualSize, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::actualSizeZoom); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::zoomedIn(m_zoom)); });
    bar->addWidget(m_zoomOut);
    bar->addWidget(m_actualSize);
    bar->addWidget(m_zoomIn);

    m_pageAppearance =
        symbolButton(QStringLiteral("circle.lefthalf.filled.inverse"), QStringLiteral("Page Appearance"), m_toolbar);
    m_pageAppearance->setObjectName(QStringLiteral("reader-page-theme-menu"));
    m_pageAppearance->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_pageAppearance);
    // The items are made at each opening, so the check mark matches the theme that the settings
    // and colour scheme give at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        std::vector<MenuItem> items;
        const PageTheme theme = effectivePageTheme();
        for (const auto& choice : ReaderScreenState::pageAppearanceChoices()) {
            if (choice.separatorBefore)
                items.push_back(MenuItem::separator());
            MenuItem item;
            item.title = choice.title;
            item.checked = ReaderScreenState::isCurrentPageThemeChoice(theme, choice.mode, choice.palette);
            // The mode and palette are copied because the action runs long after the loop's
            // `choice` reference has ended.
            item.action = [this, mode = choice.mode, palette = choice.palette] { applyPageThemeChoice(mode, palette); };
            items.push_back(std::move(item));
        }
        populateMenu(menu, items);
    });
    m_pageAppearance->setMenu(menu);
    bar->addWidget(m_pageAppearance);
}

// Needs m_split as the parent. The stack shows its first page, the reader pane, until updateDetail
// picks one.
void ReaderView::buildDetail()
{
    m_detail = new QStackedWidget(m_split);
    // The password notice is made when a book asks for one (updateDetail).
    m_pane = new QWidget(m_detail);
    m_pane->setObjectName(QStringLiteral("reader-pane"));
    m_pane->installEventFilter(this);
    auto* paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_detail->addWidget(m_pane);
    // The description stays empty until updateDetail fills in the load's message.
    m_errorView = new ReaderUnavailableNotice(QStringLiteral("Unable to open PDF"), QString(), m_detail);
    m_detail->addWidget(m_errorView);
    m_unavailableView = new ReaderUnavailableNotice(QStringLiteral("Reader unavailable"), std::nullopt, m_detail);
    m_detail->addWidget(m_unavailableView);
    m_openingView = new OpeningView(m_detail);
    m_detail->addWidget(m_openingView);
}

// Runs on every updateNow and chooses the page afresh from detailPane, where a locked file takes
// precedence over the other states.
void ReaderView::updateDetail()
{
    using D = ReaderScreenState::DetailPane;
    switch (detailPane()) {
    case D::passwordRequired:
        // Made once and kept, so later updates reuse the same page.
        if (!m_passwordView) {
            m_passwordView = new PasswordRequiredView(m_detail);
            m_detail->addWidget(m_passwordView);
        }
        m_detail->setCurrentWidget(m_passwordView);
        break;
    case D::readerPane:
        m_detail->setCurrentWidget(m_pane);
        break;
    case D::loadError:
        // Set at each update, since a later load can fail for another reason.
        m_errorView->setDescription(m_loadError ? m_loadError->message : QString());
        m_detail->setCurrentWidget(m_errorView);
        break;
    case D::unavailable:
        m_detail->setCurrentWidget(m_unavailableView);
        break;
    case D::opening:
        m_detail->setCurrentWidget(m_openingView);
        break;
    }
}

// The buttons follow the screen's own m_zoom, while the search field takes its query and focus
// request from the reader model.
void ReaderView::updateToolbar()
{
    m_zoomOut->setEnabled(ReaderScreenState::canZoomOut(m_zoom));
    m_actualSize->setEnabled(ReaderScreenState::canResetZoom(m_zoom));
    m_zoomIn->setEnabled(ReaderScreenState::canZoomIn(m_zoom));
    if (m_model)
        m_search->update(m_model->reader()->searchQuery(), m_model->reader()->searchFocusRequest());
}

}  // namespace qf
