#include "model/AppIcon.h"
#include "iconviews/IconRendering.h"
#include "model/KitResources.h"
#include "platform/ui/Controls.h"
#include "platform/ui/QuirefoldStyle.h"
#include "support/ContrastAudit.h"
#include "support/PaletteTestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTextEdit>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace qf {
namespace {

using test::ContrastAudit;

TEST(ContrastTest, RatiosOfKnownPairs)
{
    using QuirefoldPalette::contrastRatio;
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(contrastRatio(QColor(0, 122, 255), Qt::white), 4.02, 0.02);
    EXPECT_NEAR(contrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.02);
    // Black at half strength over white is a mid grey.
    EXPECT_EQ(QuirefoldPalette::composited(QColor(0, 0, 0, 128), Qt::white).red(), 127);
    // The accent behind white text is darkened just enough.
    const QColor fill = QuirefoldPalette::withContrast(QColor(0, 122, 255), Qt::white, 4.5);
    EXPECT_GE(contrastRatio(fill, Qt::white), 4.5);
    EXPECT_LT(contrastRatio(fill, Qt::white), 5.0);
}

class MenuStyleTest : public ::testing::Test {
protected:
    QuirefoldStyle style;
    QWidget owner;

    // The pixels of one item's row, as the menu paints it.
    static QImage rowOf(QMenu& menu, QAction* action)
    {
        menu.resize(menu.sizeHint());
        return menu.grab().toImage().copy(menu.actionGeometry(action)).convertToFormat(QImage::Format_RGB32);
    }
    // Whether anything is drawn in the row's first `width` pixels beyond its background.
    static bool inkIn(const QImage& row, int from, int width)
    {
        // The first and last rows of pixels may be the menu's frame.
        const QRect area(from, 1, width, row.height() - 2);
        const QColor background = ContrastAudit::dominantColor(row, QRect(QPoint(), row.size()));
        bool found = false;
        ContrastAudit::strongestInk(row, area, background, &found);
        return found;
    }
};

// A chosen item shows a check mark in front of its icon; an item not chosen shows nothing
// there: no empty box, no frame around the icon.
TEST_F(MenuStyleTest, ChosenItemsShowACheckMarkAndOthersNothing)
{
    for (bool withIcons : {false, true}) {
        SCOPED_TRACE(withIcons ? "with icons" : "without icons");
        QMenu menu(&owner);
        menu.setStyle(&style);
        QAction* chosen = menu.addAction(QStringLiteral("Thumbnails"));
        QAction* other = menu.addAction(QStringLiteral("Bookmarks"));
        for (QAction* action : {chosen, other}) {
            action->setCheckable(true);
            if (withIcons)
                action->setIcon(iconFor(AppIcon(AppIcon::bookmark).image()));
        }
        chosen->setChecked(true);
        const int markWidth = withIcons ? 4 + QuirefoldStyle::menuCheckMarkWidth : 24;
        EXPECT_TRUE(inkIn(rowOf(menu, chosen), 4, markWidth - 4));
        EXPECT_FALSE(inkIn(rowOf(menu, other), 3, markWidth - 3));
        if (withIcons) {
            // The icon comes after the mark, for both.
            EXPECT_TRUE(inkIn(rowOf(menu, other), markWidth, 24));
            EXPECT_TRUE(inkIn(rowOf(menu, chosen), markWidth, 24));
        }
    }
}

// The pop-up of a combo box marks the current choice in a column of its own: the mark ends
// before the choice's text begins, in light and dark.
TEST_F(MenuStyleTest, AComboBoxPopUpKeepsItsCheckMarkClearOfTheText)
{
    for (const QPalette& palette : {QPalette(), test::darkPalette()}) {
        QComboBox combo(&owner);
        combo.setStyle(&style);
        combo.setPalette(palette);
        combo.addItems({QStringLiteral("Off"), QStringLiteral("Invert Lightness")});
        QAbstractItemDelegate* delegate = combo.view()->itemDelegate();
        const QModelIndex first = combo.model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(&combo);
        option.state |= QStyle::State_Enabled;
        option.decorationSize = QSize(16, 16);
        option.rect = QRect(QPoint(), delegate->sizeHint(option, first).expandedTo(QSize(200, 0)));
        // The first row as the pop-up paints it, chosen and not.
        const auto row = [&](int current) {
            combo.setCurrentIndex(current);
            QImage image(option.rect.size(), QImage::Format_RGB32);
            image.fill(palette.color(QPalette::Window));
            QPainter painter(&image);
            delegate->paint(&painter, option, first);
            return image;
        };
        const QImage chosen = row(0);
        const QImage other = row(1);
        int markLeft = chosen.width();
        int markRight = -1;
        int textLeft = chosen.width();
        const QColor background = ContrastAudit::dominantColor(other, other.rect());
        for (int x = 0; x < chosen.width(); ++x)
            for (int y = 0; y < chosen.height(); ++y) {
                if (chosen.pixel(x, y) != other.pixel(x, y)) {
                    markLeft = std::min(markLeft, x);
                    markRight = std::max(markRight, x);
                }
                if (QuirefoldPalette::contrastRatio(other.pixelColor(x, y), background) > 2.0)
                    textLeft = std::min(textLeft, x);
            }
        ASSERT_GE(markRight, 0) << "no check mark drawn";
        ASSERT_LT(textLeft, chosen.width()) << "no text drawn";
        EXPECT_LT(markRight + 2, textLeft) << "mark " << markLeft << ".." << markRight << ", text from " << textLeft;
        EXPECT_GE(markLeft, 2);

        // The pop-up is wide enough for its longest choice, which is not cut short.
        combo.showPopup();
        const int popupWidth = combo.view()->viewport()->width();
        combo.hidePopup();
        const QModelIndex longest = combo.model()->index(1, 0);
        const auto inkRight = [&](int width) {
            QStyleOptionViewItem wide = option;
            wide.rect.setWidth(width);
            QImage image(wide.rect.size(), QImage::Format_RGB32);
            image.fill(palette.color(QPalette::Window));
            QPainter painter(&image);
            delegate->paint(&painter, wide, longest);
            painter.end();
            int right = -1;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (QuirefoldPalette::contrastRatio(image.pixelColor(x, y), background) > 2.0)
                        right = x;
            return right;
        };
        EXPECT_EQ(inkRight(popupWidth), inkRight(popupWidth + 200)) << "pop-up " << popupWidth << " wide";
    }
}

// A template icon asked for as a pixmap while the style draws a control takes that control's
// palette, not the application's: a dark window's button shows a light icon.
TEST_F(MenuStyleTest, ButtonIconsTakeTheirWindowsPalette)
{
    QWidget window;
    window.setStyle(&style);
    window.setPalette(test::darkPalette());
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(iconFor(AppIcon(AppIcon::folderPlus).image()), QString(), &window);
    button->setStyle(&style);
    layout->addWidget(button);
    window.resize(120, 60);
    ContrastAudit audit;
    audit.auditWindow(&window);
    EXPECT_EQ(audit.checkedIcons(), 1);
    EXPECT_TRUE(audit.findings().empty()) << audit.report();
}

// A push button whose title sets its width keeps clear room between its frame and its icon or
// title on both sides, in light and dark; the content lies between.
TEST_F(MenuStyleTest, PushButtonsKeepRoomAroundTheirTitleAndIcon)
{
    for (const QPalette& palette : {QPalette(), test::darkPalette()})
        for (bool withIcon : {false, true}) {
            SCOPED_TRACE(withIcon ? "with an icon" : "title only");
            QWidget window;
            window.setStyle(&style);
            window.setPalette(palette);
            auto* button = new QPushButton(QStringLiteral("Open Existing Library\u2026"), &window);
            button->setStyle(&style);
            if (withIcon) {
                button->setIcon(iconFor(AppIcon(AppIcon::folderPlus).image()));
                button->setIconSize(QSize(14, 14));
            }
            button->resize(button->sizeHint());
            const QImage face = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The frame and its rounded corners take the outer three pixels.
            const auto inkBetween = [&](int from, int to) {
                const QRect area(from, 4, to - from, face.height() - 8);
                bool found = false;
                ContrastAudit::strongestInk(face, area, ContrastAudit::dominantColor(face, area), &found);
                return found;
            };
            const int frame = 3;
            const int clear = QuirefoldStyle::pushButtonPadding - frame - 1;
            EXPECT_FALSE(inkBetween(frame, frame + clear)) << "on the left, " << face.width() << " px wide";
            EXPECT_FALSE(inkBetween(face.width() - frame - clear, face.width() - frame)) << "on the right";
            EXPECT_TRUE(inkBetween(frame + clear, face.width() - frame - clear));
        }
}

// The prominent button keeps white text readable on the accent, and looks disabled when it is.
TEST(ProminentButtonTest, ReadableWhenEnabledAndPlainWhenDisabled)
{
    for (const QPalette& palette : {QPalette(), test::darkPalette()}) {
        const QColor fill = ProminentButton::fillColor(palette, true);
        EXPECT_GE(QuirefoldPalette::contrastRatio(fill, ProminentButton::textColor(palette, true)), 4.5);
        EXPECT_NE(ProminentButton::fillColor(palette, false), fill);
        EXPECT_NE(ProminentButton::textColor(palette, false), ProminentButton::textColor(palette, true));

        QWidget window;
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        auto* button = new ProminentButton(QStringLiteral("Merge copies"), &window);
        layout->addWidget(button);
        window.resize(200, 60);
        ContrastAudit audit;
        audit.auditWindow(&window);
        EXPECT_TRUE(audit.findings().empty()) << audit.report();
        const QImage enabled = window.grab().toImage();
        button->setEnabled(false);
        EXPECT_NE(window.grab().toImage(), enabled);
    }
}

// The chosen segment of a segmented control is told from the others at a glance and its title
// stays readable, in light and dark; the audit checks both. Titles keep clear of the outline.
TEST(SegmentedControlTest, TheChosenSegmentStandsOutAndReads)
{
    using QuirefoldPalette::contrastRatio;
    for (const QPalette& palette : {QPalette(), test::darkPalette()}) {
        SCOPED_TRACE(QuirefoldPalette::appearanceOf(palette) == QuirefoldPalette::Appearance::dark ? "dark" : "light");
        const QColor face = SegmentedControl::faceColor(palette);
        const QColor chosen = SegmentedControl::chosenFillColor(palette);
        EXPECT_GE(contrastRatio(chosen, face), 3.0);
        EXPECT_GE(contrastRatio(SegmentedControl::chosenTextColor(palette), chosen), 4.5);

        QWidget window;
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        auto* control = new SegmentedControl(&window);
        for (const char* title : {"Highlight", "Underline", "Strikethrough"})
            control->addSegment(QString::fromLatin1(title), int(control->group()->buttons().size()));
        layout->addWidget(control);
        layout->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Chosen by a click, then by the keyboard; one at a time.
        QTest::mouseClick(control->group()->button(1), Qt::LeftButton);
        EXPECT_EQ(control->group()->checkedId(), 1);
        control->group()->button(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control->group()->button(2), Qt::Key_Space);
        EXPECT_EQ(control->group()->checkedId(), 2);
        EXPECT_FALSE(control->group()->button(1)->isChecked());

        ContrastAudit audit;
        audit.auditWindow(&window);
        EXPECT_EQ(audit.checkedStates(), 1);
        EXPECT_EQ(audit.checkedTexts(), 3);
        EXPECT_TRUE(audit.findings().empty()) << audit.report();

        // The longest title, not chosen, leaves room on both sides inside the outline.
        control->group()->button(0)->click();
        QAbstractButton* longest = control->group()->button(2);
        const QImage shot = longest->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int middle = shot.height() / 2;
        const QRect band(2, middle - 4, shot.width() - 4, 8);
        int first = shot.width();
        int last = -1;
        for (int x = band.left(); x <= band.right(); ++x)
            for (int y = band.top(); y <= band.bottom(); ++y)
                if (contrastRatio(shot.pixelColor(x, y), face) > 3.0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, 0);
        EXPECT_GE(first, 8);
        EXPECT_LE(last, shot.width() - 9);
    }
}

// The audit catches a chosen button that looks much like the others: Fusion's checked push
// button, a shade darker.
TEST(SegmentedControlTest, TheAuditFindsAChosenButtonThatDoesNotShow)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    QButtonGroup group;
    for (const char* title : {"Highlight", "Underline"}) {
        auto* button = new QPushButton(QString::fromLatin1(title), &window);
        button->setCheckable(true);
        group.addButton(button);
        layout->addWidget(button);
    }
    group.buttons().constFirst()->setChecked(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContrastAudit audit;
    audit.auditWindow(&window);
    ASSERT_EQ(audit.findings().size(), 1u) << audit.report();
    EXPECT_EQ(audit.findings().front().what, QStringLiteral("chosen state"));
}

// The divider is a hairline of the separator colour, not the style's heavy frame line.
TEST(DividerTest, IsASeparatorHairline)
{
    for (const QPalette& palette : {QPalette(), test::darkPalette()}) {
        QWidget window;
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* divider = new Divider(Qt::Horizontal, &window);
        layout->addWidget(divider);
        window.resize(100, 1);
        EXPECT_EQ(divider->height(), 1);
        const QColor drawn = window.grab().toImage().pixelColor(50, 0);
        const QColor expected =
            QuirefoldPalette::composited(QuirefoldPalette::separator(palette), palette.color(QPalette::Window));
        EXPECT_NEAR(drawn.lightness(), expected.lightness(), 3);
        EXPECT_LT(QuirefoldPalette::contrastRatio(drawn, palette.color(QPalette::Window)), 1.6);
    }
}

// The desktop's palettes, with the system's accent as their highlight.
QPalette desktopPalette(bool dark)
{
    QPalette palette = dark ? test::darkPalette() : QPalette(QColor(236, 236, 236), QColor(236, 236, 236));
    if (!dark) {
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::black);
    }
    palette.setColor(QPalette::Highlight, dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Fields and labels draw their selected text themselves, in their palette's highlight: under
// the program's style it reads in both appearances, when the application's palette changes
// under an open window, in a window dressed apart from the application, and in a dialog made
// afterwards. A field with no text is read by its colours alone.
TEST(TextSelectionTest, SelectedTextReadsInFieldsAndLabels)
{
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(new QuirefoldStyle);
    const auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(previousStyle); });
    test::ScopedApplicationPalette application(desktopPalette(false));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(QStringLiteral("Nebula atlas"), &window));
    layout->addWidget(new QLineEdit(&window));
    layout->addWidget(new QPlainTextEdit(QStringLiteral("A note on the second page"), &window));
    layout->addWidget(new QTextEdit(QStringLiteral("<p>A <b>rich</b> note</p>"), &window));
    auto* label = new QLabel(QStringLiteral("Borealis.pdf"), &window);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    window.resize(320, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto audit = [](QWidget* shown, int measured) {
        QCoreApplication::processEvents();
        ContrastAudit audit;
        audit.auditWindow(shown);
        EXPECT_EQ(audit.checkedSelectedTexts(), measured);
        EXPECT_TRUE(audit.findings().empty()) << audit.report();
    };
    for (bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "application dark" : "application light");
        QApplication::setPalette(desktopPalette(dark));
        audit(&window, 4);
    }
    {
        SCOPED_TRACE("window dressed dark apart");
        window.setPalette(desktopPalette(true));
        audit(&window, 4);
    }
    {
        SCOPED_TRACE("dialog made later");
        QDialog dialog(&window);
        auto* field = new QLineEdit(QStringLiteral("New shelf"), &dialog);
        field->move(10, 10);
        dialog.resize(200, 60);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        audit(&dialog, 1);
    }
}

// A focused field's ring keeps the accent: the field's frame is drawn as Fusion draws it.
TEST(TextSelectionTest, AFocusedFieldsRingKeepsTheAccent)
{
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(new QuirefoldStyle);
    const auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(previousStyle); });
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::ScopedApplicationPalette application(desktopPalette(dark));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* ours = new QLineEdit(&window);
        auto* plain = new QLineEdit(&window);
        plain->setStyle(fusion.get());
        layout->addWidget(ours);
        layout->addWidget(plain);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The frame alone: the caret blinks inside it.
        const auto frame = [](QLineEdit* field) {
            QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QPainter(&image).fillRect(image.rect().adjusted(4, 4, -4, -4), Qt::black);
            return image;
        };
        const auto ring = [&](QLineEdit* field) {
            field->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 5000));
            return frame(field);
        };
        const QImage expected = ring(plain);
        const QImage unfocused = frame(ours);
        const QImage focused = ring(ours);
        EXPECT_NE(focused, unfocused) << "no ring drawn";
        EXPECT_EQ(focused, expected);
    }
}

}  // namespace
}  // namespace qf
