/*
 * Checks how relative paths, cover fingerprints and trash names become absolute paths, and that
 * those which would leave their folder, by their text or through a symbolic link, are refused. The
 * first two tests pass in text alone; the others run on a fixture that prepares a library in a
 * temporary folder, with a folder called outside as the place links escape to. The later tests put
 * the folder objects, made once and asked many times, beside the single calls and expect the same
 * verdict from both. A refusal shows as an empty optional or false, and from bookFile as a
 * StoreError.
 */
#include "StoreTestSupport.h"

#include "store/LibraryFilesystem.h"
#include "store/SafePaths.h"

#include <QDir>

namespace qf::test {
namespace {

// Dots are refused only as whole components: "..pdf" and "a/..b/c.pdf" pass because the dots
// belong to a longer name. Empty components, from a doubled or trailing slash, are refused too,
// and so is "./Atlas.pdf", though it would name a file inside.
TEST(SafePathsTest, RelativePathRules)
{
    struct Case {
        const char* path;
        bool safe;
    };
    // "Novels/../../outside.pdf" goes one folder down and two up, so it ends beside the starting
    // folder: looking only at the first component would miss it.
    const Case cases[] = {
        {"Atlas.pdf", true},
        {"Novels/Book One.pdf", true},
        {"..pdf", true},
        {"a/..b/c.pdf", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside.pdf", false},
        {"Novels/../../outside.pdf", false},
        {"./Atlas.pdf", false},
        {"Novels//Atlas.pdf", false},
        {"Novels/", false},
        {"..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafePaths::isSafeRelativePath(QString::fromUtf8(c.path)), c.safe) << c.path;
    // The null character needs a string put together from pieces: in the table above, a const
    // char* would end at it and only "a" would be tested, which is a safe path.
    EXPECT_FALSE(SafePaths::isSafeRelativePath(QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")));
}

// A plain file name is a single path component. Colons are allowed in it, so "file:66306:1234"
// passes, but a slash is refused wherever it stands, also behind a "file:" prefix.
TEST(SafePathsTest, PlainFileNameRules)
{
    EXPECT_TRUE(SafePaths::isPlainFileName(u"file:66306:1234"));
    EXPECT_TRUE(SafePaths::isPlainFileName(u"Atlas.pdf"));
    EXPECT_FALSE(SafePaths::isPlainFileName(u""));
    EXPECT_FALSE(SafePaths::isPlainFileName(u"."));
    EXPECT_FALSE(SafePaths::isPlainFileName(u".."));
    EXPECT_FALSE(SafePaths::isPlainFileName(u"file:Novels/Atlas.pdf"));
    EXPECT_FALSE(SafePaths::isPlainFileName(u"../../x"));
}

// The library's root is a subfolder of the temporary folder, which leaves room for `outside` next
// to it: links can lead out of the library and still end in something that is removed with the
// test.
class SafePathsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        access = std::make_unique<DirectLibraryAccess>(dir.path() + QStringLiteral("/Quirefold"));
        // The tests put links straight into the library and covers folders without creating them,
        // so both must exist after this call.
        LibraryFilesystem::prepare(*access);
        outside = dir.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
    }

    // The target comes first and need not exist. A failed assertion leaves only this helper: the
    // test is marked as failed but runs on without the link.
    static void link(const QString& target, const QString& at)
    {
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }

    // Declared first, so destroyed last: the folder outlives the access object that points into
    // it.
    QTemporaryDir dir;
    std::unique_ptr<DirectLibraryAccess> access;
    QString outside;
};

TEST_F(SafePathsFolderTest, BookFilesStayInsideTheLibraryFolder)
{
    QDir().mkpath(access->libraryDirectory() + QStringLiteral("/Novels"));
    // Atlas.pdf is never created: the path is built for a file that may not be there yet.
    EXPECT_EQ(SafePaths::bookFile(*access, QStringLiteral("Novels/Atlas.pdf")),
              access->libraryDirectory() + QStringLiteral("/Novels/Atlas.pdf"));
    // A path whose folders do not exist yet is fine: nothing on the way can lead out.
    EXPECT_TRUE(SafePaths::tryBookFile(*access, QStringLiteral("New/Deeper/Atlas.pdf")));

    link(outside, access->libraryDirectory() + QStringLiteral("/Escape"));
    link(outside + QStringLiteral("/secret.pdf"), access->libraryDirectory() + QStringLiteral("/secret.pdf"));
    // This link stays within the library. It shows that links are judged by where they end and not
    // refused for being links.
    link(access->libraryDirectory() + QStringLiteral("/Novels"), access->libraryDirectory() + QStringLiteral("/Alias"));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("Escape/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("secret.pdf")));  // dangling, leads out
    EXPECT_TRUE(SafePaths::tryBookFile(*access, QStringLiteral("Alias/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("../library.sqlite")));

    // The throwing form must refuse the same name as the try form above. The optional is asserted
    // before it is dereferenced, as it is empty when nothing was thrown.
    const auto error = storeErrorOf([&] { SafePaths::bookFile(*access, QStringLiteral("Escape/Atlas.pdf")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_TRUE(error->message().contains(QStringLiteral("outside the library folder")));
}

TEST_F(SafePathsFolderTest, CoverAndTrashNamesArePlainFileNames)
{
    // The fingerprint is percent-encoded before ".png" is added: each colon turns into %3A, so the
    // two in this one give file%3A66306%3A1234.png.
    EXPECT_EQ(SafePaths::coverFile(*access, QStringLiteral("file:66306:1234")),
              access->coversDirectory() + QStringLiteral("/file%3A66306%3A1234.png"));
    // Separators are encoded: such names stay plain files in the covers folder.
    EXPECT_EQ(SafePaths::tryCoverFile(*access, QStringLiteral("../../../outside/x")),
              access->coversDirectory() + QStringLiteral("/..%2F..%2F..%2Foutside%2Fx.png"));
    // The raw text is no plain file name because of its slash; encoded as %2F it becomes part of
    // one.
    EXPECT_EQ(SafePaths::tryCoverFile(*access, QStringLiteral("file:Novels/Atlas.pdf")),
              access->coversDirectory() + QStringLiteral("/file%3ANovels%2FAtlas.pdf.png"));
    EXPECT_FALSE(SafePaths::tryCoverFile(*access, QString()));
    // "planted" is harmless as text, so only following the link at planted.png can lead to the
    // refusal.
    link(outside + QStringLiteral("/cover.png"), access->coversDirectory() + QStringLiteral("/planted.png"));
    EXPECT_FALSE(SafePaths::tryCoverFile(*access, QStringLiteral("planted")));

    const Uuid id = *Uuid::parse(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(SafePaths::trashFile(*access, id, QStringLiteral("Atlas.pdf")),
              access->rootURL() + QStringLiteral("/Trash/3F2504E0-4F89-11D3-9A0C-0305E82C3301-Atlas.pdf"));
    // Unlike cover fingerprints, a trash name with separators is refused, not encoded. ".." is
    // refused as well, although with the id and dash in front it would read as an ordinary name.
    EXPECT_FALSE(SafePaths::tryTrashFile(*access, id, QStringLiteral("../../outside/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryTrashFile(*access, id, QStringLiteral("..")));
}

// A folder resolved once refuses exactly what the checks of one name refuse, with links made
// after it was made included: only the folder's own real path is kept.
TEST_F(SafePathsFolderTest, ResolvedOnceForManyNamesRefusesWhatSingleChecksRefuse)
{
    const QString library = access->libraryDirectory();
    const QString covers = access->coversDirectory();
    QDir().mkpath(library + QStringLiteral("/Novels"));
    QDir().mkpath(outside + QStringLiteral("/Novels"));
    // A real file for alias.png to point to, so that one accepted cover link ends at something
    // that exists.
    QFile inside(covers + QStringLiteral("/real.png"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    const SafePaths::BooksFolder books(*access);
    const SafePaths::CoversFolder coverFolder(*access);
    const SafePaths::Folder folder(library);

    // Links planted after the folders were made.
    link(outside, library + QStringLiteral("/Escape"));
    // The first hop ends inside the library, so a check that followed just one link would accept
    // it.
    link(library + QStringLiteral("/Escape"), library + QStringLiteral("/Chain"));  // a link to a link out
    link(outside + QStringLiteral("/secret.pdf"), library + QStringLiteral("/secret.pdf"));
    link(library + QStringLiteral("/Novels"), library + QStringLiteral("/Alias"));
    link(QStringLiteral("../../../outside/Novels"), library + QStringLiteral("/Novels/Up"));  // relative, leads out
    // A relative target counts from the folder holding the link: from Novels, "../Novels" goes up
    // to the library and back into Novels.
    link(QStringLiteral("../Novels"), library + QStringLiteral("/Novels/Back"));           // relative, stays in
    link(outside + QStringLiteral("/cover.png"), covers + QStringLiteral("/planted.png"));
    link(covers + QStringLiteral("/real.png"), covers + QStringLiteral("/alias.png"));
    link(library + QStringLiteral("/Novels/Atlas.pdf"), covers + QStringLiteral("/book.png"));  // inside the library, outside the covers

    struct Case {
        const char* name;
        bool inside;
    };
    const Case bookCases[] = {
        {"Novels/Atlas.pdf", true},
        {"New/Deeper/Atlas.pdf", true},
        {"Alias/Atlas.pdf", true},
        {"Novels/Back/Atlas.pdf", true},
        {"Escape/Atlas.pdf", false},
        {"Chain/Atlas.pdf", false},
        {"secret.pdf", false},
        {"Novels/Up/Atlas.pdf", false},
        {"../library.sqlite", false},
        {"Novels/../../library.sqlite", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : bookCases) {
        const QString name = QString::fromUtf8(c.name);
        const std::optional<QString> once = books.tryBookFile(name);
        // The table fixes the right answer and the next comparison ties the two forms together;
        // without the table, both could be wrong in the same way unnoticed.
        EXPECT_EQ(once.has_value(), c.inside) << c.name;
        EXPECT_EQ(once, SafePaths::tryBookFile(*access, name)) << c.name;
        if (once) {
            // The path keeps the name as it was given: "Alias/Atlas.pdf" comes back under Alias,
            // not under the Novels folder it resolves to.
            EXPECT_EQ(*once, library + u'/' + name);
        }
    }
    // Fingerprints, not file names: "alias" is looked up as alias.png. "not-yet-drawn" has no file
    // and must still get a path.
    const Case coverCases[] = {
        {"real", true},
        {"not-yet-drawn", true},
        {"alias", true},
        {"planted", false},
        {"book", false},
        {"", false},
    };
    for (const Case& c : coverCases) {
        const QString fingerprint = QString::fromUtf8(c.name);
        const std::optional<QString> once = coverFolder.tryCoverFile(fingerprint);
        EXPECT_EQ(once.has_value(), c.inside) << c.name;
        EXPECT_EQ(once, SafePaths::tryCoverFile(*access, fingerprint)) << c.name;
    }
    // Absolute paths: only those below the folder, by its own name or by its real one's links.
    const Case pathCases[] = {
        {"/Novels/Atlas.pdf", true},
        {"", true},  // the folder itself
        {"/Escape", false},
        {"/Chain/Atlas.pdf", false},
        {"/Novels/./Atlas.pdf", false},
        {"/Novels/../Atlas.pdf", false},
        {"-other/Atlas.pdf", false},  // a sibling whose name starts alike
    };
    for (const Case& c : pathCases) {
        // Joined without a slash on purpose: "" then gives the folder itself and
        // "-other/Atlas.pdf" a sibling that a bare prefix comparison would accept.
        const QString path = library + QString::fromUtf8(c.name);
        EXPECT_EQ(folder.staysInside(path), c.inside) << c.name;
        EXPECT_EQ(SafePaths::staysInside(library, path), c.inside) << c.name;
    }
    EXPECT_FALSE(folder.staysInside(outside + QStringLiteral("/Atlas.pdf")));
}

// A folder reached through a link is checked by where it really lies; one that does not exist
// when the batch begins is looked for again on each check.
TEST_F(SafePathsFolderTest, ResolvedOnceFollowsTheFolderItselfAndWaitsForAMissingOne)
{
    const QString real = dir.path() + QStringLiteral("/real");
    QDir().mkpath(real + QStringLiteral("/Novels"));
    const QString linked = dir.path() + QStringLiteral("/linked");
    link(real, linked);
    link(outside, real + QStringLiteral("/Escape"));
    // Paths below `linked` really lie below `real`. Comparing resolved paths with the unresolved
    // folder name would refuse even Novels/Atlas.pdf.
    const SafePaths::Folder throughLink(linked);
    EXPECT_TRUE(throughLink.staysInside(linked + QStringLiteral("/Novels/Atlas.pdf")));
    EXPECT_FALSE(throughLink.staysInside(linked + QStringLiteral("/Escape/Atlas.pdf")));

    const QString later = dir.path() + QStringLiteral("/later");
    const SafePaths::Folder missing(later);
    // While the folder is missing the answer is a refusal. The same object must accept the path
    // once the folder exists, and from then on still refuse links that lead out.
    EXPECT_FALSE(missing.staysInside(later + QStringLiteral("/Atlas.pdf")));
    QDir().mkpath(later);
    EXPECT_TRUE(missing.staysInside(later + QStringLiteral("/Atlas.pdf")));
    link(outside, later + QStringLiteral("/Escape"));
    EXPECT_FALSE(missing.staysInside(later + QStringLiteral("/Escape/Atlas.pdf")));
}

}  // namespace
}  // namespace qf::test
