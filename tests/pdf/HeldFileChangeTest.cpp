// A document opened from a file holds the file open and reads it for as long as it lives. Bytes
// written into that very file while it is open (another PDF copied over it, the file cut short or
// added to) are not the document's: nothing made of them is given out, and no instance opens.

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace qf;
using namespace qf::test;

namespace {

// Writes the bytes into the file at the path, the file itself kept (its inode), as `cp` does.
bool overwriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// The file written an hour ago, so that a write now shows in its time whatever the clock's grain.
bool writtenAnHourAgo(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

QByteArray anotherBook()
{
    PdfContent other;
    PageContent page;
    page.texts.push_back({72, 700, 30, "Another book"});
    other.pages.push_back(page);
    return buildPdf(other);
}

}  // namespace

TEST(HeldFileChange, InstancesGiveNothingOfTheFileWrittenOverTheirs)
{
    const QByteArray book = buildPdf(samplePdf());
    QByteArray sameSize = book;
    ASSERT_EQ(book.count("Hello World"), 1);
    sameSize.replace("Hello World", "Jello World");
    struct Case {
        const char* what;
        QByteArray written;
    };
    const Case cases[] = {
        {"another book copied over it", anotherBook()},
        {"other bytes of the same size", sameSize},
        {"cut short", book.left(book.size() / 2)},
        {"added to", book + "% more\n"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeTemp(QStringLiteral("held-%1.pdf").arg(++number), book);
        ASSERT_TRUE(writtenAnHourAgo(path));
        const auto doc = PdfDocument::open(path).document;
        ASSERT_TRUE(doc);
        ASSERT_FALSE(doc->renderPage(0, 0.5).isNull());
        ASSERT_FALSE(doc->fileChanged());
        ASSERT_TRUE(doc->clone());

        ASSERT_TRUE(overwriteInPlace(path, c.written));
        EXPECT_TRUE(doc->fileChanged());
        // An instance opened now would read the other bytes as this document's.
        EXPECT_FALSE(doc->clone()) << "an instance opened after the change";
        // Reads of the instance already open: its page objects are read again for each page.
        EXPECT_TRUE(doc->renderPage(0, 0.5).isNull()) << "a page drawn before";
        EXPECT_TRUE(doc->renderPage(2, 0.5).isNull()) << "a page not drawn before";
        EXPECT_FALSE(doc->textPage(1).has_value());
        EXPECT_TRUE(doc->links(0).empty());
    }
    // The path opened anew reads what is there now.
    const auto fresh = PdfDocument::open(tempPath(QStringLiteral("held-1.pdf"))).document;
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->pageCount(), 1);
    EXPECT_FALSE(fresh->fileChanged());
}

// The file is opened without blocking, so that a pipe or device at the path cannot hold the
// thread; once it is known to be a regular file its reads block again as reads do.
TEST(HeldFileChange, AHeldFileIsReadWithoutTheNonBlockingFlag)
{
    const QString path = writeTemp(QStringLiteral("blocking.pdf"), buildPdf(samplePdf()));
    const auto doc = PdfDocument::open(path).document;
    ASSERT_TRUE(doc);
    const QByteArray target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    int held = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        char link[4096];
        const QByteArray name = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(name.constData(), link, sizeof link);
        if (length <= 0 || QByteArray(link, int(length)) != target)
            continue;
        ++held;
        const int flags = ::fcntl(fd, F_GETFL);
        ASSERT_GE(flags, 0);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
    }
    EXPECT_EQ(held, 1);
}
