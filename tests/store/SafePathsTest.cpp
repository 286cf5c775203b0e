#include "StoreTestSupport.h"

#include "store/LibraryFilesystem.h"
#include "store/SafePaths.h"

#include <QDir>

namespace qf::test {
namespace {

TEST(SafePathsTest, RelativePathRules)
{
    struct Case {
        const char* path;
        bool safe;
    };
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
    EXPECT_FALSE(SafePaths::isSafeRelativePath(QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")));
}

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

class SafePathsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        access = std::make_unique<DirectLibraryAccess>(dir.path() + QStringLiteral("/Quirefold"));
        LibraryFilesystem::prepare(*access);
        outside = dir.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
    }

    static void link(const QString& target, const QString& at)
    {
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<DirectLibraryAccess> access;
    QString outside;
};

TEST_F(SafePathsFolderTest, BookFilesStayInsideTheLibraryFolder)
{
    QDir().mkpath(access->libraryDirectory() + QStringLiteral("/Novels"));
    EXPECT_EQ(SafePaths::bookFile(*access, QStringLiteral("Novels/Atlas.pdf")),
              access->libraryDirectory() + QStringLiteral("/Novels/Atlas.pdf"));
    // A path whose folders do not exist yet is fine: nothing on the way can lead out.
    EXPECT_TRUE(SafePaths::tryBookFile(*access, QStringLiteral("New/Deeper/Atlas.pdf")));

    link(outside, access->libraryDirectory() + QStringLiteral("/Escape"));
    link(outside + QStringLiteral("/secret.pdf"), access->libraryDirectory() + QStringLiteral("/secret.pdf"));
    link(access->libraryDirectory() + QStringLiteral("/Novels"), access->libraryDirectory() + QStringLiteral("/Alias"));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("Escape/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("secret.pdf")));  // dangling, leads out
    EXPECT_TRUE(SafePaths::tryBookFile(*access, QStringLiteral("Alias/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryBookFile(*access, QStringLiteral("../library.sqlite")));

    const auto error = storeErrorOf([&] { SafePaths::bookFile(*access, QStringLiteral("Escape/Atlas.pdf")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_TRUE(error->message().contains(QStringLiteral("outside the library folder")));
}

TEST_F(SafePathsFolderTest, CoverAndTrashNamesArePlainFileNames)
{
    EXPECT_EQ(SafePaths::coverFile(*access, QStringLiteral("file:66306:1234")),
              access->coversDirectory() + QStringLiteral("/file%3A66306%3A1234.png"));
    // Separators are encoded: such names stay plain files in the covers folder.
    EXPECT_EQ(SafePaths::tryCoverFile(*access, QStringLiteral("../../../outside/x")),
              access->coversDirectory() + QStringLiteral("/..%2F..%2F..%2Foutside%2Fx.png"));
    EXPECT_EQ(SafePaths::tryCoverFile(*access, QStringLiteral("file:Novels/Atlas.pdf")),
              access->coversDirectory() + QStringLiteral("/file%3ANovels%2FAtlas.pdf.png"));
    EXPECT_FALSE(SafePaths::tryCoverFile(*access, QString()));
    link(outside + QStringLiteral("/cover.png"), access->coversDirectory() + QStringLiteral("/planted.png"));
    EXPECT_FALSE(SafePaths::tryCoverFile(*access, QStringLiteral("planted")));

    const Uuid id = *Uuid::parse(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(SafePaths::trashFile(*access, id, QStringLiteral("Atlas.pdf")),
              access->rootURL() + QStringLiteral("/Trash/3F2504E0-4F89-11D3-9A0C-0305E82C3301-Atlas.pdf"));
    EXPECT_FALSE(SafePaths::tryTrashFile(*access, id, QStringLiteral("../../outside/Atlas.pdf")));
    EXPECT_FALSE(SafePaths::tryTrashFile(*access, id, QStringLiteral("..")));
}

}  // namespace
}  // namespace qf::test
