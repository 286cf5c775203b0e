/*
 * Checks that a file name is sorted into supported, coming soon or other by the last extension of
 * its last path component, in any letter case. A table of names fixes the rule, and a walk over
 * the extension list then ties that list, the lookup set and the classifier together. The last
 * test asks for the shared set from eight threads at once and expects one object.
 */
#include "store/BookFileKind.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qf {
namespace {

TEST(BookFileKindTest, ClassifiesByLastExtensionIgnoringCase)
{
    const struct {
        const char* name;
        BookFileKind kind;
    } cases[] = {
        {"Report.pdf", BookFileKind::supported},
        {"Report.PDF", BookFileKind::supported},
        {"Report.Pdf", BookFileKind::supported},
        {"/library/Novels/Book One.pdf", BookFileKind::supported},
        {"Novel.EPUB", BookFileKind::comingSoon},
        {"Novel.azw3", BookFileKind::comingSoon},
        {"Comic.CBR", BookFileKind::comingSoon},
        {"Notes.txt", BookFileKind::other},
        {"Archive.tar.gz", BookFileKind::other},
        {"README", BookFileKind::other},
        {"Book.pdf.epub", BookFileKind::comingSoon},
        {"Book.epub.pdf", BookFileKind::supported},
        {"Trailing.", BookFileKind::other},
        {"pdf", BookFileKind::other},
        {"dir.pdf/file", BookFileKind::other},  // only the last component counts
        {"Scans.pdf", BookFileKind::supported},
        {"/some/Scans.pdf/", BookFileKind::supported},
    };
    // In "Book.pdf.epub" only "epub" counts, so it is coming soon. "dir.pdf/file" has no extension
    // of its own, while the closing slash of "/some/Scans.pdf/" is ignored and leaves "Scans.pdf".
    for (const auto& c : cases)
        EXPECT_EQ(bookFileKind(QString::fromUtf8(c.name)), c.kind) << c.name;
}

TEST(BookFileKindTest, EveryComingSoonExtensionInAnyCase)
{
    // Adding or dropping an extension means changing this number too.
    ASSERT_EQ(comingSoonExtensions().size(), 12);
    for (std::string_view ext : kComingSoonExtensionList) {
        // A string_view need not end in a null byte, so its length is passed along.
        const QString lower = QString::fromLatin1(ext.data(), static_cast<qsizetype>(ext.size()));
        EXPECT_TRUE(comingSoonExtensions().contains(lower));
        EXPECT_EQ(bookFileKind(QStringLiteral("a.") + lower), BookFileKind::comingSoon);
        EXPECT_EQ(bookFileKind(QStringLiteral("a.") + lower.toUpper()), BookFileKind::comingSoon);
    }
}

TEST(BookFileKindTest, UnicodeLowerCaseMappingIsLocaleFree)
{
    // U+0130 (capital I with dot) lower-cases to "i" + U+0307 everywhere: not "pdf".
    EXPECT_EQ(bookFileKind(QStringLiteral("x.PD\u0130")), BookFileKind::other);
    // U+0044 is the plain letter D, so this name is simply "x.PDF".
    EXPECT_EQ(bookFileKind(QStringLiteral("x.P\u0044F")), BookFileKind::supported);
}

TEST(BookFileKindTest, SetIsBuiltOnceAcrossThreads)
{
    std::vector<std::thread> threads;
    std::vector<const QSet<QString>*> seen(8);
    // The vector already has its full size and each thread writes only its own slot, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &comingSoonExtensions(); });
    for (auto& t : threads)
        t.join();
    for (const auto* set : seen)
        EXPECT_EQ(set, seen.front());
}

}  // namespace
}  // namespace qf
