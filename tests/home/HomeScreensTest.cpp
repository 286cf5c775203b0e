// Screenshots of the home screen for looking at it, light and dark; runs only when
// QUIREFOLD_HOME_SCREENSHOTS names a folder to write the PNGs into.

#include "home/CoverImageCache.h"
#include "home/HomeStyle.h"
#include "home/HomeView.h"
#include "home/HomeSheets.h"
#include "home/ShelfBooksSidebar.h"
#include "support/PaletteTestSupport.h"
#include "workspace/WorkspaceTestSupport.h"
#include "HomeFixture.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

using namespace qf;
using namespace qf::test;

namespace {

class HomeScreens : public HomeFixture {
protected:
    // Skipping returns before the base SetUp, so no workspace is prepared and the test body does
    // not run. Fusion is Qt's platform-independent style, which keeps the pictures alike between
    // systems.
    void SetUp() override
    {
        m_out = qEnvironmentVariable("QUIREFOLD_HOME_SCREENSHOTS");
        if (m_out.isEmpty())
            GTEST_SKIP() << "set QUIREFOLD_HOME_SCREENSHOTS to a folder";
        HomeFixture::SetUp();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QDir().mkpath(m_out);
    }

    // Writes name-light.png and name-dark.png. The steps depend on their order: the palette goes
    // in first, a home view is rebuilt under it, the cover cache is left to finish, and a second
    // round of events lets the results reach the widget before the grab. The palette object lives
    // for one pass of the loop.
    void shoot(QWidget& widget, const QString& name)
    {
        for (bool dark : {false, true}) {
            const ScopedApplicationPalette palette(dark ? darkPalette() : QApplication::style()->standardPalette());
            widget.setPalette(QApplication::palette());
            QCoreApplication::processEvents();
            if (auto* view = qobject_cast<HomeView*>(&widget))
                view->rebuildNow();
            covers.waitForIdle();
            QCoreApplication::processEvents();
            widget.grab().save(m_out + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
    }

    void books(int count, bool longTitles)
    {
        createLibrary();
        for (int i = 0; i < count; ++i) {
            QByteArray title = longTitles
                ? "An Extraordinarily Long Title About The Natural History Of Everything Volume " + QByteArray::number(i + 1)
                : QByteArray("Book ") + QByteArray::number(i + 1);
            addFile(QStringLiteral("book%1.pdf").arg(i), samplePdf(1 + i % 5, title));
        }
        ws().refresh(false);
        // The count alone does not show that titles were read, so the wait also asks for a
        // complete scan and, for each book, a title taken from the PDF.
        ASSERT_TRUE(waitFor([&] {
            return int(ws().books().size()) == count && ws().scanReport().phase.kind() == ScanPhase::Kind::complete
                && std::all_of(ws().books().begin(), ws().books().end(),
                               [](const Book& b) { return b.titleSource == Book::MetadataSource::pdf; });
        }));
        settle();
    }

    QString m_out;
    // Lent by pointer to the views. As a fixture member it outlives them, since they are locals of
    // the test bodies.
    CoverImageCache covers;
};

}  // namespace

TEST_F(HomeScreens, SetupAndEmpty)
{
    makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));
    HomeView view(ws(), {}, &covers);
    view.resize(1100, 760);
    view.show();
    shoot(view, QStringLiteral("setup"));
    createLibrary();
    // The same view goes from setup to an open library; as the query is not blank, the empty
    // library is shown as a failed search.
    ws().setHomeSearchQuery(QStringLiteral("nothing like this"));
    shoot(view, QStringLiteral("no-match"));
}

TEST_F(HomeScreens, TwelveBooksOnShelves)
{
    books(12, false);
    ws().createShelf(QStringLiteral("Reading Now"), QStringLiteral("bookmark"), {});
    // Markup and an ampersand in the name show whether it is drawn literally rather than as rich
    // text or a shortcut mark.
    ws().createShelf(QStringLiteral("<b>&x shelf"), QStringLiteral("star"), {});
    settle();
    // A copy, so the indexes below keep meaning the same books while the toggles change the
    // workspace. Books 0 to 4 go on the first shelf, 5 on the second, 6 to 11 on none.
    const std::vector<Book> all = ws().books();
    for (int i = 0; i < 5; ++i)
        ws().toggleShelfMembership(all[std::size_t(i)], ws().shelves()[0]);
    ws().toggleShelfMembership(all[5], ws().shelves()[1]);
    settle();
    // Some covers missing.
    for (int i = 0; i < 12; i += 3)
        QFile::remove(*SafePaths::tryCoverFile(*ws().access(), all[std::size_t(i)].fingerprint));
    // The cover files of books 0, 3, 6 and 9 were just removed; the cache is told before the view
    // is built.
    covers.revalidate();
    HomeView view(ws(), {}, &covers);
    view.resize(1280, 900);
    view.show();
    shoot(view, QStringLiteral("twelve"));
    ws().selectShelf(ws().shelves()[0].id);
    settle();
    ShelfBooksSidebar sidebar(ws(), ws().books()[1].id, &covers);
    sidebar.resize(300, 700);
    sidebar.show();
    shoot(sidebar, QStringLiteral("sidebar"));
}

TEST_F(HomeScreens, LongTitles)
{
    books(7, true);
    HomeView view(ws(), {}, &covers);
    view.resize(900, 900);
    view.show();
    shoot(view, QStringLiteral("long-titles"));
    // The two books are not real duplicates; the pair with a made-up fingerprint is enough to draw
    // the sheet.
    DuplicateResolutionSheet sheet(ws(), DuplicateCandidate::ordered(QStringLiteral("fp"), ws().books()[0].id, ws().books()[1].id), &covers);
    sheet.show();
    shoot(sheet, QStringLiteral("duplicate-sheet"));
    DisplayTitleSheet title(ws().books()[0], {});
    title.show();
    shoot(title, QStringLiteral("title-sheet"));
    ShelfEditorContent editor(false, QStringLiteral("Science"), QStringLiteral("atom"), {});
    editor.resize(440, 560);
    editor.show();
    shoot(editor, QStringLiteral("shelf-editor"));
}
