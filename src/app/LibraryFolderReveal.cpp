/*
 * Offers two ways to reach the library on disk: a button that reveals one fixed folder, and a
 * settings block that follows whichever library is open. The button carries its folder with it and
 * calls the desktop's revealer itself, while the block goes through the WorkspaceViewModel. The
 * block's texts come from libraryLocationSectionState(), worked out anew from the model at each
 * refresh and each click. Its pointer to the model is plain, so the model has to outlive it.
 */
#include "app/LibraryFolderReveal.h"

#include "app/OnboardingActions.h"
#include "app/ShellDesktopServices.h"
#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Alert.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "workspace/WorkspaceViewModel.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace qf {

namespace {

// A read-only, frameless line that shows its text cut in the middle when it does not fit; once
// it has the focus it shows the whole text, so all of it can be selected and copied.
class ElidedPathField : public QLineEdit {
public:
    explicit ElidedPathField(QWidget* parent)
        : QLineEdit(parent)
    {
        setReadOnly(true);
        setFrame(false);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Focus comes by click only, so Tab passes the field by. A click is also what switches
        // paintEvent() from the shortened text to the whole one.
        setFocusPolicy(Qt::ClickFocus);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The 4 pixels are the two insets of 2 used below. With contents 420 wide, a text of up to
        // 416 is painted by QLineEdit and a longer one is cut in the middle. With the focus
        // QLineEdit always paints, as it draws the selection.
        if (hasFocus() || fontMetrics().horizontalAdvance(text()) <= contentsRect().width() - 4) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QRect area = contentsRect().adjusted(2, 0, -2, 0);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

}  // namespace

QString LibraryFolderRevealButton::accessibilityLabel()
{
    return QStringLiteral("Open Library Folder");
}

QString LibraryFolderRevealButton::accessibilityHint()
{
    return QStringLiteral("Open Quirefold/library in the file manager");
}

QString LibraryFolderRevealButton::labelText(Presentation presentation)
{
    return presentation == Presentation::title ? QStringLiteral("Reveal Library Folder")
                                               : QStringLiteral("Quirefold/library");
}

// The folder and the presentation are fixed for the button's life. Only the path presentation gets
// the folder icon and the fixed-width font, sized to match the body text.
LibraryFolderRevealButton::LibraryFolderRevealButton(QString libraryURL, Presentation presentation, QWidget* parent)
    : QPushButton(parent)
    , m_libraryURL(std::move(libraryURL))
    , m_presentation(presentation)
{
    setObjectName(QStringLiteral("libraryFolderRevealButton"));
    setText(labelText(presentation));
    setAutoDefault(false);
    if (presentation == Presentation::path) {
        setIcon(iconFor(AppIcon(AppIcon::folder).image()));
        setIconSize(QSize(16, 16));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(TextStyles::pixelSize(TextStyle::body, TextStyles::bodyPixelSize()));
        setFont(mono);
    }
    setAccessibleName(accessibilityLabel());
    setAccessibleDescription(accessibilityHint());
    connect(this, &QPushButton::clicked, this, [this] {
        // The answer may come after the button is gone, for instance when AddBooksCard::refresh()
        // has replaced it. The QPointer is then null and no alert is opened.
        ShellDesktopServices::revealer().reveal(m_libraryURL, [button = QPointer<QWidget>(this)](const QString& folder) {
            // The window the workspace shows for its own reveals, over this button's window.
            if (!button)
                return;
            openErrorAlert(revealFailureMessage(folder), button);
        });
    });
}

// The path is shown with the platform's separators but handed on for revealing exactly as it came:
// on Windows "C:/Books" would be shown with a backslash. An empty revealPath is the sign that no
// library is open.
LibraryLocationSectionState libraryLocationSectionState(const std::optional<QString>& rootPath)
{
    if (!rootPath)
        return {QStringLiteral("No library selected"), std::nullopt};
    return {QDir::toNativeSeparators(*rootPath), *rootPath};
}

QString LibraryLocationSection::revealButtonTitle()
{
    return QStringLiteral("Reveal in File Manager");
}

LibraryLocationSection::LibraryLocationSection(WorkspaceViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("libraryLocationSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* pathRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Location"), this);
    m_path = new ElidedPathField(this);
    m_path->setObjectName(QStringLiteral("libraryLocationPath"));
    m_path->setMaximumWidth(pathMaximumWidth);
    m_path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(m_path);
    pathRow->addWidget(label);
    pathRow->addStretch(1);
    // The stretch and the field share the free width equally until the field reaches its maximum
    // of 420; the rest then goes to the stretch, which keeps the field at the right edge.
    pathRow->addWidget(m_path, 1);
    stack->addLayout(pathRow);

    auto* actionsRow = new QHBoxLayout;
    m_reveal = new QPushButton(revealButtonTitle(), this);
    m_reveal->setObjectName(QStringLiteral("revealLibraryRoot"));
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // The root is looked up at the moment of the click, so the button needs no new connection
        // when another library is opened. Without a library the click does nothing.
        if (const std::optional<QString> root = state().revealPath)
            m_model->revealInFileManager(*root);
    });
    m_actions = new LibraryLocationActions(
        LibraryLocationActions::Presentation::compact, [this] { m_model->chooseNewLibraryLocation(); },
        [this] { m_model->chooseExistingLibrary(); }, this);
    actionsRow->addWidget(m_reveal);
    actionsRow->addWidget(m_actions, 1);
    stack->addLayout(actionsRow);

    connect(m_model, &WorkspaceViewModel::accessChanged, this, &LibraryLocationSection::refresh);
    refresh();
}

LibraryLocationSectionState LibraryLocationSection::state() const
{
    const auto& access = m_model->access();
    return libraryLocationSectionState(access ? std::optional<QString>(access->rootURL()) : std::nullopt);
}

void LibraryLocationSection::refresh()
{
    const LibraryLocationSectionState s = state();
    m_path->setText(s.pathText);
    // The tooltip gives the full path that the field may have cut. The "No library selected" text
    // gets none, as an empty string removes it.
    m_path->setToolTip(s.revealPath ? s.pathText : QString());
    // setText() leaves the cursor at the end, so this has to follow it; a long path then shows its
    // beginning when the field gets the focus.
    m_path->setCursorPosition(0);
    m_reveal->setVisible(s.revealPath.has_value());
}

}  // namespace qf
