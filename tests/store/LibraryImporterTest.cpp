#include "store/LibraryImporter.h"

#include "StoreFileTestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qf {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

class LibraryImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = dir.path() + QStringLiteral("/Quirefold/library");
        outside = dir.path() + QStringLiteral("/outside");
        QDir().mkpath(library);
        QDir().mkpath(outside);
    }

    LibraryImportSummary run(const QStringList& chosen)
    {
        progress.clear();
        return LibraryImporter::importItems(chosen, library,
                                            [this](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    }

    QStringList libraryFiles() const
    {
        QStringList files;
        QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(library.size() + 1);
        files.sort();
        return files;
    }

    testing::TempDir dir;
    QString library;
    QString outside;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST_F(LibraryImporterTest, CopiesOneFileAndReportsProgress)
{
    const QString source = writeFile(outside, QStringLiteral("Reader.pdf"), "%PDF reader");
    const auto summary = run({source});
    EXPECT_EQ(summary, (LibraryImportSummary{1, 0, 0, 0}));
    EXPECT_TRUE(summary.addedAnyBook());
    EXPECT_EQ(progress, (Progress{{0, 1}, {1, 1}}));
    EXPECT_EQ(readFile(library + QStringLiteral("/Reader.pdf")), QByteArray("%PDF reader"));
    EXPECT_EQ(readFile(source), QByteArray("%PDF reader"));  // the chosen file is untouched
    EXPECT_EQ(libraryFiles(), QStringList{QStringLiteral("Reader.pdf")});  // no temporary left
}

TEST_F(LibraryImporterTest, NumbersCollidingNames)
{
    const QString reader = writeFile(outside, QStringLiteral("Reader.pdf"));
    EXPECT_EQ(run({reader, reader}).imported, 2);
    EXPECT_EQ(run({reader}).imported, 1);
    EXPECT_EQ(libraryFiles(), (QStringList{"Reader 2.pdf", "Reader 3.pdf", "Reader.pdf"}));

    // A name without extension ("other" for the import) numbered by the same rule.
    QSet<QString> chosen;
    const QString wanted = library + QStringLiteral("/README");
    EXPECT_EQ(LibraryImporter::uniqueDestination(wanted, chosen), wanted);
    EXPECT_EQ(LibraryImporter::uniqueDestination(wanted, chosen), library + QStringLiteral("/README 2"));
}

TEST_F(LibraryImporterTest, ImportsAFolderKeepingItsShape)
{
    const QString papers = outside + QStringLiteral("/Papers");
    writeFile(papers, QStringLiteral("a.pdf"));
    writeFile(papers, QStringLiteral("sub/b.epub"));
    writeFile(papers, QStringLiteral("notes.txt"));
    writeFile(papers, QStringLiteral(".hidden.pdf"));
    writeFile(papers, QStringLiteral(".git/c.pdf"));
    writeFile(papers, QStringLiteral("Doc.bundle/Inside.pdf"));  // no packages here: descended
    ASSERT_EQ(::symlink("a.pdf", QFile::encodeName(papers + QStringLiteral("/link.pdf")).constData()), 0);

    const auto summary = run({papers});
    EXPECT_EQ(summary, (LibraryImportSummary{2, 1, 1, 0}));
    EXPECT_EQ(libraryFiles(), (QStringList{"Papers/Doc.bundle/Inside.pdf", "Papers/a.pdf", "Papers/sub/b.epub"}));
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(LibraryImporterTest, SkipsWhatIsAlreadyInTheLibrary)
{
    writeFile(library, QStringLiteral("Papers/a.pdf"));
    const QByteArray bad = QFile::encodeName(library) + "/Papers/b-\xff.pdf";
    ASSERT_GE(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    const auto summary = run({library + QStringLiteral("/Papers"), library + QStringLiteral("/Papers/a.pdf"), library});
    EXPECT_EQ(summary, (LibraryImportSummary{}));
    EXPECT_FALSE(summary.addedAnyBook());
    EXPECT_EQ(progress, (Progress{{0, 0}}));
}

TEST_F(LibraryImporterTest, ClassifiesChosenFiles)
{
    const auto summary = run({writeFile(outside, QStringLiteral("Report.PDF")), writeFile(outside, QStringLiteral("Novel.MOBI")),
                              writeFile(outside, QStringLiteral("Photo.jpg"))});
    EXPECT_EQ(summary, (LibraryImportSummary{1, 1, 1, 0}));
    EXPECT_EQ(libraryFiles(), (QStringList{"Novel.MOBI", "Report.PDF"}));
}

TEST_F(LibraryImporterTest, FailuresCountAndTheRestIsCopied)
{
    // A file stands where the folder "Papers" would be created.
    writeFile(library, QStringLiteral("Papers"));
    const QString papers = outside + QStringLiteral("/Papers");
    writeFile(papers, QStringLiteral("a.pdf"));
    const QString missing = outside + QStringLiteral("/Missing.pdf");
    const QString good = writeFile(outside, QStringLiteral("Good.pdf"));

    const auto summary = run({papers, missing, good});
    EXPECT_EQ(summary, (LibraryImportSummary{1, 0, 0, 2}));
    EXPECT_EQ(libraryFiles(), (QStringList{"Good.pdf", "Papers"}));
}

// The application's end stops an import: the file being copied is removed, the rest is not
// copied, and what was copied before stays whole.
TEST_F(LibraryImporterTest, AStoppedImportLeavesNoPartOfAFile)
{
    const QString first = writeFile(outside, QStringLiteral("First.pdf"), "%PDF first");
    const QString second = writeFile(outside, QStringLiteral("Second.pdf"), "%PDF second");
    const QString third = writeFile(outside, QStringLiteral("Third.pdf"), "%PDF third");
    std::atomic<bool> stop{false};
    // Set as the second copy begins: it sees the stop after its temporary file exists.
    LibraryImporter::importItems(
        {first, second, third}, library,
        [&](std::int64_t done, std::int64_t) {
            if (done == 1)
                stop = true;
        },
        &stop);
    EXPECT_EQ(libraryFiles(), QStringList{QStringLiteral("First.pdf")});
    EXPECT_EQ(readFile(library + QStringLiteral("/First.pdf")), QByteArray("%PDF first"));
    for (const QString& source : {first, second, third})
        EXPECT_TRUE(exists(source)) << source.toStdString();
}

TEST_F(LibraryImporterTest, UndecodableNamesInsideFoldersAreSkipped)
{
    const QString papers = outside + QStringLiteral("/Papers");
    writeFile(papers, QStringLiteral("a.pdf"));
    const QByteArray bad = QFile::encodeName(papers) + "/b-\xff.pdf";
    ASSERT_GE(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    EXPECT_EQ(run({papers}), (LibraryImportSummary{1, 0, 1, 0}));
}

}  // namespace
}  // namespace qf
