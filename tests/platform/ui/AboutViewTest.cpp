/*
 * Tests the about page: a header, rows of links and collapsible notices, built from an info
 * record, a flag for store builds and the bundle that supplies the version. Part of the tests read
 * labels, hints and accessibility data from the built widgets; others send clicks and follow a
 * link to a replaced opener or to the alert shown on failure. The drawing tests grab widgets as
 * images and inspect their pixels. Palette and animation settings belong to the whole process, so
 * tests that change them put them back.
 */
#include "platform/ui/AboutView.h"

#include <gtest/gtest.h>

#include "iconviews/IconRendering.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/StyledLabel.h"
#include "support/FakeUrlOpener.h"
#include "support/PaletteTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace qf;

namespace {

// A bundle with a fixed version and build number, so the header's text can be compared exactly as
// "Version 2.3 (45)".
AppBundle bundle()
{
    return AppBundle{QVariantMap{{AppBundle::shortVersionKey, QStringLiteral("2.3")},
                                 {AppBundle::buildVersionKey, QStringLiteral("45")}}};
}

// Two links and two notices. The last field of a link marks it for direct distribution: false for
// the website, true for the thanks link, which a store build therefore leaves out.
AboutInfo fullInfo()
{
    return AboutInfo{QStringLiteral("Quirefold"),
                     QStringLiteral("Your personal library."),
                     {AboutLink{QStringLiteral("Website"), QStringLiteral("globe"), QUrl("https://quirefold.example/"), false},
                      AboutLink{QStringLiteral("Say Thanks"), QStringLiteral("heart"),
                                QUrl("https://thanks.example/quirefold"), true}},
                     {Acknowledgement{QStringLiteral("Qt"), QStringLiteral("GNU LGPL v3\n\nLong text.")},
                      Acknowledgement{QStringLiteral("SQLite"), QStringLiteral("Public domain.")}}};
}

QStringList titles(const QList<AboutLinkRow*>& rows)
{
    QStringList result;
    for (const AboutLinkRow* row : rows)
        result << row->link().title;
    return result;
}

TEST(AboutView, HeaderShowsNameVersionAndTaglineVerbatim)
{
    // Name and tagline contain markup and an ampersand on purpose: a label that guessed its text
    // format would render the name bold and lose the tags.
    AboutView view(AboutInfo{QStringLiteral("<b>Quirefold</b>"), QStringLiteral("Tag & line"), {}, {}}, false, bundle());
    EXPECT_EQ(view.nameLabel()->text(), QStringLiteral("<b>Quirefold</b>"));
    EXPECT_EQ(view.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.versionLabel()->text(), QStringLiteral("Version 2.3 (45)"));
    EXPECT_EQ(view.taglineLabel()->text(), QStringLiteral("Tag & line"));
    // Without links and acknowledgements the header stands alone.
    EXPECT_EQ(view.linksSection(), nullptr);
    EXPECT_EQ(view.acknowledgementsSection(), nullptr);
    EXPECT_TRUE(view.linkRows().isEmpty());
}

TEST(AboutView, AppStoreBuildLeavesOutDirectDistributionLinks)
{
    AboutView direct(fullInfo(), false, bundle());
    EXPECT_EQ(titles(direct.linkRows()), (QStringList{"Website", "Say Thanks"}));

    // The second argument is the store flag; the same info yields one row fewer.
    AboutView store(fullInfo(), true, bundle());
    EXPECT_EQ(titles(store.linkRows()), QStringList{"Website"});

    AboutInfo onlyThanks = fullInfo();
    // Removes the website, so the remaining link is one that a store build drops. The section has
    // to be judged by the links left after filtering, or an empty section would appear.
    onlyThanks.links.erase(onlyThanks.links.begin());
    AboutView empty(onlyThanks, true, bundle());
    EXPECT_EQ(empty.linksSection(), nullptr);
}

TEST(AboutView, LinkHintNamesTheHostOrElseTheTitle)
{
    EXPECT_EQ(AboutView::linkAccessibilityHint(
                  AboutLink{QStringLiteral("Website"), {}, QUrl("https://quirefold.example/about"), false}),
              QStringLiteral("Opens quirefold.example in your browser"));
    // A mailto address has no host part, so the hint falls back to the link's title.
    EXPECT_EQ(AboutView::linkAccessibilityHint(
                  AboutLink{QStringLiteral("Write to Us"), {}, QUrl("mailto:hello@quirefold.example"), false}),
              QStringLiteral("Opens Write to Us in your browser"));

    AboutView view(fullInfo(), false, bundle());
    EXPECT_EQ(view.linkRows().front()->accessibleDescription(),
              QStringLiteral("Opens quirefold.example in your browser"));
}

TEST(AboutView, ClickAnywhereInARowOpensItsLink)
{
    AboutView view(fullInfo(), false, bundle());
    QList<QUrl> opened;
    // Replaces the opener, so the clicks are recorded here instead of reaching the desktop.
    view.setOpenURL([&opened](const QUrl& url) { opened << url; });
    view.resize(600, 700);
    view.show();
    AboutLinkRow* row = view.linkRows().front();
    // The click at two thirds of the width is meant for the gap between title and arrow, which a
    // narrow row would not have.
    ASSERT_GT(row->width(), 200);
    // The empty gap between the title and the arrow counts as well.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() * 2 / 3, row->height() / 2));
    QTest::mouseClick(view.linkRows().back(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://quirefold.example/"), QUrl("https://thanks.example/quirefold")}));
}

// Without a seam of its own the row goes to the desktop; a link that nothing could open is
// named in a window over the settings.
TEST(AboutView, ALinkThatNothingCouldOpenSaysSo)
{
    // Stands in for the desktop's opener. The view below gets no setOpenURL, so its click ends up
    // here and is reported as failed.
    test::FakeUrlOpener opener;
    opener.fails = true;
    QWidget window;
    // Owned by the window, which deletes it. The alert is looked for among the window's
    // descendants, so the view needs this parent.
    auto* view = new AboutView(fullInfo(), false, bundle(), &window);
    window.resize(600, 700);
    view->resize(600, 700);
    window.show();
    QTest::mouseClick(view->linkRows().front(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl("https://quirefold.example/")});
    auto* alert = window.findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), linkFailureMessage(QUrl("https://quirefold.example/")));
    // The alert does not block: the click above has already returned while it is still open, and
    // Escape dismisses it.
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(alert->isVisible());
}

TEST(AboutView, AmpersandsInDataAreShownAndGrabNoShortcut)
{
    AboutInfo info = fullInfo();
    info.links = {AboutLink{QStringLiteral("Terms & Privacy"), QStringLiteral("doc"), QUrl("https://a.example/"), false}};
    info.acknowledgements = {Acknowledgement{QStringLiteral("AT&T Tools"), QStringLiteral("Notice.")}};
    AboutView view(info, false, bundle());

    AboutLinkRow* row = view.linkRows().front();
    // Button texts treat a single ampersand as the mark of a shortcut key, so a name from the data
    // has to be escaped before it is set.
    EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty());
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Terms & Privacy"));
    DisclosureButton* toggle = view.acknowledgementToggles().front();
    EXPECT_TRUE(QKeySequence::mnemonic(toggle->text()).isEmpty());
    // Shown as the name stands: the doubled ampersand draws as one.
    EXPECT_EQ(toggle->text(), QStringLiteral("AT&&T Tools"));
    // Screen readers get the name itself, without the doubling that the drawn text needs.
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("AT&T Tools"));
}

TEST(AboutView, AcknowledgementsStayCollapsedUntilExpanded)
{
    AboutView view(fullInfo(), false, bundle());
    const QList<DisclosureButton*> toggles = view.acknowledgementToggles();
    ASSERT_EQ(toggles.size(), 2);
    EXPECT_EQ(toggles[0]->text(), QStringLiteral("Qt"));
    EXPECT_EQ(toggles[1]->text(), QStringLiteral("SQLite"));

    const QList<QLabel*> notices =
        view.acknowledgementsSection()->findChildren<QLabel*>(QStringLiteral("qf_acknowledgementNotice"));
    ASSERT_EQ(notices.size(), 2);
    // The view is not shown in this test, so isVisible would be false for each notice; isHidden
    // tells whether the notice itself was hidden.
    EXPECT_TRUE(notices[0]->isHidden());
    toggles[0]->click();
    EXPECT_FALSE(notices[0]->isHidden());
    // Each button governs its own notice, so opening the first leaves the second closed.
    EXPECT_TRUE(notices[1]->isHidden());
    EXPECT_EQ(notices[0]->text(), QStringLiteral("GNU LGPL v3\n\nLong text."));
    EXPECT_EQ(notices[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(notices[0]->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    toggles[0]->click();
    EXPECT_TRUE(notices[0]->isHidden());

    // The section title is a translatable kit label.
    const QList<QLabel*> labels = view.acknowledgementsSection()->findChildren<QLabel*>();
    // The notices are labels in the same section too, so the title is searched for among them
    // instead of being taken by position.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* label) { return label->text() == QStringLiteral("Acknowledgements"); }));
}

TEST(AboutView, SecondaryTextIsTheTextColourAtHalfOpacityAndFollowsThePalette)
{
    // Puts the application's palette back when the test ends, even if a check fails.
    const test::ScopedApplicationPalette restore(QApplication::palette());
    AboutView view(fullInfo(), false, bundle());
    // Changes the palette twice under a living view: colours computed once at construction would
    // fail on one of the rounds when the palettes differ.
    for (const QPalette& palette : {test::darkPalette(), restore.original()}) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();  // the change reaches the widgets as an event
        for (QLabel* label : {view.versionLabel(), view.taglineLabel()}) {
            const QColor shown = label->palette().color(QPalette::WindowText);
            // rgb() leaves out the alpha, so the colour and the opacity are checked apart. The
            // tolerance covers alpha kept in steps of 1 / 255: 140 / 255 is about 0.549.
            EXPECT_EQ(shown.rgb(), palette.color(QPalette::WindowText).rgb());
            EXPECT_NEAR(shown.alphaF(), 0.55, 0.005);
        }
        const QColor name = view.nameLabel()->palette().color(QPalette::WindowText);
        // The name is drawn stronger than the secondary text, yet not fully opaque.
        EXPECT_NEAR(name.alphaF(), 0.85, 0.005);
        EXPECT_EQ(name.rgb(), palette.color(QPalette::WindowText).rgb());
    }
}

TEST(AboutView, LinkSymbolsAndArrowAreVisibleInTheSecondaryColour)
{
    // Set before the view is built, so its first drawing already uses the dark colours.
    const test::ScopedApplicationPalette dark(test::darkPalette());
    AboutView view(fullInfo(), false, bundle());
    view.resize(600, 700);
    view.show();
    AboutLinkRow* row = view.linkRows().front();
    const QImage drawn = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The arrow: the strokes right of the title, in light pixels over the dark row.
    int arrowLeft = drawn.width();
    // The start values lie the wrong way round: if no light pixel is found, the span below comes
    // out negative and the check fails.
    int arrowRight = -1;
    int symbolPixels = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Drops transparent pixels and the dark background, which leaves the light strokes.
            if (pixel.alpha() == 0 || pixel.lightness() < 0x60)
                continue;
            // The last 39 columns count as the arrow and the first 22 as the symbol; the title
            // between them is ignored.
            if (x > drawn.width() - 40) {
                arrowLeft = std::min(arrowLeft, x);
                arrowRight = std::max(arrowRight, x);
            } else if (x < 22) {
                ++symbolPixels;
            }
        }
    // Both end columns belong to the arrow, hence the 1: light pixels from column 570 to 576 make
    // a span of 7.
    EXPECT_GE(arrowRight - arrowLeft + 1, 7) << "the arrow is too small to read";
    EXPECT_GT(symbolPixels, 20) << "the link's symbol does not show on a dark row";
}

TEST(AboutView, AcknowledgementsExpandAsADisclosureNotAPressedButton)
{
    // With animations off the chevron reaches its end angle at once, so the angle and the image
    // can be taken right after the click.
    Animations::setEnabled(false);
    AboutView view(fullInfo(), false, bundle());
    view.resize(600, 700);
    view.show();
    DisclosureButton* toggle = view.acknowledgementToggles().front();
    const QImage collapsed = toggle->grab().toImage();
    EXPECT_EQ(toggle->chevronAngle(), 0);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->chevronAngle(), 90);
    const QImage expanded = toggle->grab().toImage();
    // Only the chevron changes: the title and the background stay as they were.
    const int chevronEnd = DisclosureButton::chevronSize;
    // Starts one column beyond the chevron, so its edge cannot disturb the comparison of the
    // title.
    const QRect titleArea(chevronEnd + 1, 0, collapsed.width() - chevronEnd - 1, collapsed.height());
    EXPECT_EQ(collapsed.copy(titleArea), expanded.copy(titleArea));
    // The counterpart of the check above: the chevron's own strip has to differ, or two blank
    // images would pass.
    EXPECT_NE(collapsed.copy(0, 0, chevronEnd, collapsed.height()), expanded.copy(0, 0, chevronEnd, expanded.height()));
    toggle->click();
    EXPECT_EQ(toggle->chevronAngle(), 0);
    // The switch is static and would stay off for later tests. The checks above are EXPECTs, which
    // let a failed test run on to this line; an ASSERT would leave before it.
    Animations::setEnabled(true);
}

TEST(AboutView, AppIconIsHiddenFromAccessibility)
{
    AboutView view(fullInfo(), false, bundle());
    const QList<AppIconImage*> icons = view.findChildren<AppIconImage*>();
    ASSERT_EQ(icons.size(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(icons.front());
    ASSERT_NE(accessible, nullptr);
    // The icon is decoration beside the name, so it is marked invisible to assistive tools and
    // carries no name they could read out.
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
}

}  // namespace

