#include "store/LibraryImporter.h"

#include "store/FileNames.h"
#include "store/FileScanner.h"

#include "StoreFileTestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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
    EXPECT_EQ(summary, (LibraryImportSummary{1, 0, 0, 0, {}, {}}));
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
    EXPECT_EQ(summary, (LibraryImportSummary{2, 1, 1, 0, {}, {QStringLiteral("Papers/notes.txt")}}));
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
    EXPECT_EQ(summary, (LibraryImportSummary{1, 1, 1, 0, {}, {QStringLiteral("Photo.jpg")}}));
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
    EXPECT_EQ(summary.imported, 1);
    EXPECT_EQ(summary.failed, 2);
    // Each file not added is named, with what the user can do about it.
    ASSERT_EQ(summary.notAdded.size(), 2u);
    EXPECT_EQ(summary.notAdded[0].file, QStringLiteral("Papers/a.pdf"));
    EXPECT_EQ(summary.notAdded[0].reason,
              QStringLiteral("The folder “Papers” could not be made in the library because a file of that name is in "
                             "the way. Rename that file, then add it again."));
    EXPECT_EQ(summary.notAdded[1].file, QStringLiteral("Missing.pdf"));
    EXPECT_EQ(summary.notAdded[1].reason, QStringLiteral("It could not be found. It may have been moved or deleted."));
    EXPECT_EQ(libraryFiles(), (QStringList{"Good.pdf", "Papers"}));
    EXPECT_EQ(summary.notAddedLines(1),
              (QStringList{QStringLiteral("“Papers/a.pdf” was not added. The folder “Papers” could not be made in the "
                                          "library because a file of that name is in the way. Rename that file, then "
                                          "add it again."),
                           QStringLiteral("1 more was not added.")}));
    EXPECT_EQ(summary.notAddedLines(2).size(), 2);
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

// Names at the edges of what a file system takes, chosen inside a folder: the longest names
// are copied (under a short temporary name), the ones that are not UTF-8 are named in the
// summary with the reason, and nothing is dropped without a word.
TEST_F(LibraryImporterTest, NamesAtTheEdgesAreCopiedOrNamedWithTheirReason)
{
    const QByteArray long254 = QByteArray(250, 'a') + ".pdf";
    const QByteArray long255 = QByteArray(250, 'b') + ".epub";
    const QByteArray wide255 = QByteArray("\xc3\xa9").repeated(125) + "c.pdf";  // "é" × 125: 255 bytes
    const QByteArray undecodableFolderName = "dir-\xfe";
    enum class Outcome { copied, notAdded, skipped };
    struct Case {
        QByteArray name;  // below the chosen folder "Papers"
        Outcome outcome;
        QString shown;    // notAdded and skipped: how the summary names it
        QString reason;
    };
    const QString notUtf8 = QStringLiteral("Its name is not valid UTF-8 text. Rename the file, then add it again.");
    const Case cases[] = {
        {"plain.pdf", Outcome::copied, {}, {}},
        {long254, Outcome::copied, {}, {}},
        {long255, Outcome::copied, {}, {}},
        {wide255, Outcome::copied, {}, {}},
        {"sub/" + long255, Outcome::copied, {}, {}},
        {"b-\xff.pdf", Outcome::notAdded, QStringLiteral("Papers/b-\uFFFD.pdf"), notUtf8},
        {"\xe9t\xe9.epub", Outcome::notAdded, QStringLiteral("Papers/\uFFFDt\uFFFD.epub"), notUtf8},
        {"notes-\xff.txt", Outcome::skipped, QStringLiteral("Papers/notes-\uFFFD.txt"), {}},
        {"sub/notes.txt", Outcome::skipped, QStringLiteral("Papers/sub/notes.txt"), {}},
        {undecodableFolderName + "/inner.pdf", Outcome::notAdded, QStringLiteral("Papers/dir-\uFFFD"),
         QStringLiteral("This folder’s name is not valid UTF-8 text, so the files in it were not added. Rename the "
                        "folder, then add it again.")},
    };
    const QByteArray papers = QFile::encodeName(outside) + "/Papers";
    for (const Case& c : cases) {
        const QByteArray path = papers + '/' + c.name;
        // Folders made byte-wise: Qt would spell an undecodable name with U+FFFD.
        for (qsizetype slash = papers.size() - 1; (slash = path.indexOf('/', slash + 1)) > 0;)
            ::mkdir(path.left(slash).constData(), 0755);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << c.name.size() << " bytes: " << std::strerror(errno);
        ASSERT_EQ(::write(fd, c.name.constData(), std::size_t(c.name.size())), c.name.size());
        ::close(fd);
    }

    const LibraryImportSummary summary = run({QFile::decodeName(papers)});
    std::vector<LibraryImportSummary::NotAdded> expectedNotAdded;
    QStringList expectedFiles;
    std::vector<QString> expectedNonBooks;
    std::int64_t copied = 0;
    std::int64_t skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        switch (c.outcome) {
        case Outcome::copied: {
            ++copied;
            const QString copy = library + QStringLiteral("/Papers/") + QString::fromUtf8(c.name);
            EXPECT_EQ(readFile(copy), c.name);
            expectedFiles << QStringLiteral("Papers/") + QString::fromUtf8(c.name);
            break;
        }
        case Outcome::notAdded:
            expectedNotAdded.push_back({c.shown, c.reason});
            break;
        case Outcome::skipped:
            ++skipped;
            expectedNonBooks.push_back(c.shown);
            break;
        }
    }
    EXPECT_EQ(summary.imported + summary.comingSoon, copied);
    EXPECT_EQ(summary.skippedNonBooks, skipped);
    EXPECT_EQ(summary.failed, std::int64_t(expectedNotAdded.size()));
    std::sort(expectedNotAdded.begin(), expectedNotAdded.end(),
              [](const auto& a, const auto& b) { return a.file.toUtf8() < b.file.toUtf8(); });
    EXPECT_EQ(summary.notAdded, expectedNotAdded);
    // Undecodable names first, each group in byte order.
    std::stable_sort(expectedNonBooks.begin(), expectedNonBooks.end(), [](const QString& a, const QString& b) {
        const bool aUndecodable = a.contains(QChar::ReplacementCharacter);
        const bool bUndecodable = b.contains(QChar::ReplacementCharacter);
        return aUndecodable != bUndecodable ? aUndecodable : a.toUtf8() < b.toUtf8();
    });
    EXPECT_EQ(summary.nonBooks, expectedNonBooks);
    expectedFiles.sort();
    EXPECT_EQ(libraryFiles(), expectedFiles);  // no temporary left behind

    // Chosen twice: the second copies of the longest names get numbers, and lose whole
    // characters before them to fit.
    const QString longFile = QFile::decodeName(papers) + u'/' + QString::fromUtf8(long255);
    const QString wideFile = QFile::decodeName(papers) + u'/' + QString::fromUtf8(wide255);
    const LibraryImportSummary again = run({longFile, longFile, wideFile, wideFile});
    EXPECT_EQ(again.imported + again.comingSoon, 4);
    EXPECT_TRUE(again.notAdded.empty());
    const QString shortened = QString::fromUtf8(QByteArray(248, 'b')) + QStringLiteral(" 2.epub");
    EXPECT_EQ(shortened.toUtf8().size(), 255);
    EXPECT_EQ(readFile(library + u'/' + shortened), long255);
    const QString wideShortened = QString(QChar(0xE9)).repeated(124) + QStringLiteral(" 2.pdf");
    EXPECT_EQ(readFile(library + u'/' + wideShortened), wide255);
}

TEST_F(LibraryImporterTest, FittedNamesKeepWholeCharactersAndTheirSuffix)
{
    EXPECT_EQ(fittedName(QStringLiteral("abcdef"), QStringLiteral(" 2.pdf"), 9), QStringLiteral("abc 2.pdf"));
    // "é" takes two bytes, "😀" four: never cut inside one.
    EXPECT_EQ(fittedName(QStringLiteral("\u00e9\u00e9\u00e9"), QStringLiteral(".pdf"), 9), QStringLiteral("\u00e9\u00e9.pdf"));
    EXPECT_EQ(fittedName(QStringLiteral("a\U0001F600b"), QStringLiteral(".pdf"), 8), QStringLiteral("a.pdf"));
    EXPECT_EQ(fittedName(QStringLiteral("a\U0001F600b"), QStringLiteral(".pdf"), 9), QStringLiteral("a\U0001F600.pdf"));
    EXPECT_EQ(fittedName(QStringLiteral("abc"), QStringLiteral(" 10.epub"), 5), QString());
    // A temporary beside a 255-byte name stays within 255 bytes and is one of ours.
    const QString temporary = ownTemporaryPathBeside(library + u'/' + QString(QChar(0xE9)).repeated(125) + u'c');
    const QByteArray name = QFile::encodeName(lastPathComponent(temporary));
    EXPECT_LE(name.size(), 255);
    EXPECT_TRUE(isOwnTemporaryName(std::string_view(name.constData(), std::size_t(name.size()))));
    EXPECT_TRUE(isValidUtf8(std::string_view(name.constData(), std::size_t(name.size()))));
}

}  // namespace
}  // namespace qf
