// Qt's containers come first on purpose: a key whose qHash lay outside its namespace was
// hashed through std::hash in files that include them before the key's header, and through
// its seeded qHash in the others.
#include <QHash>
#include <QHashSeed>
#include <QSet>

#include "model/AppIcon.h"
#include "model/Book.h"
#include "model/LocalLink.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "model/ShelfIcon.h"
#include "model/Uuid.h"

#include "KeyHashSamples.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qf;

// Every key type of ours: Qt's containers reach its qHash by argument-dependent lookup, and
// std::hash is the one derived from the same member.
static_assert(KeyHashedAlike<Uuid> && KeyHashedAlike<LibraryID> && KeyHashedAlike<Book> && KeyHashedAlike<Shelf>
              && KeyHashedAlike<LocalLink> && KeyHashedAlike<ReadingState> && KeyHashedAlike<PageBookmark>
              && KeyHashedAlike<ReaderAnnotationRect> && KeyHashedAlike<ReaderAnnotation>
              && KeyHashedAlike<ShelfIcon> && KeyHashedAlike<AppIcon>);

namespace {

template <class T>
void expectOneHash(const T& key)
{
    // What QHash and QSet compute in this file, whatever their seed.
    EXPECT_TRUE(QHashPrivate::HasQHashOverload<T>);
    for (const std::size_t seed : {std::size_t(0), std::size_t(1), std::size_t(0x5bd1e995)})
        EXPECT_EQ(QHashPrivate::calculateHash(key, seed), key.hash() ^ seed);
    EXPECT_EQ(std::hash<T>{}(key), key.hash());
}

}  // namespace

TEST(KeyHash, QtAndStandardContainersUseTheKeysOwnHashWhateverTheIncludeOrder)
{
    const Uuid id = *Uuid::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
    expectOneHash(id);
    expectOneHash(LibraryID(id));
    Book book;
    book.id = id;
    book.title = QStringLiteral("Atlas");
    expectOneHash(book);
    ReaderAnnotation annotation;
    annotation.id = id;
    annotation.rects = {{1, 2, 3, 4}};
    expectOneHash(annotation);
    expectOneHash(annotation.rects.front());
    expectOneHash(ShelfIcon(ShelfIcon::folder));
}

// A key hashes alike in files that include Qt's containers and our headers in either order, so
// a record filed by one of them is found by the other, whichever seed the process runs with.
TEST(KeyHash, FilesIncludingInEitherOrderHashAlike)
{
    for (const std::size_t seed : {std::size_t(0), std::size_t(1), std::size_t(0x5bd1e995)})
        EXPECT_EQ(test::sampleHashesHere(seed), test::sampleHashesInOtherOrder(seed)) << "seed " << seed;

    std::vector<Uuid> ids;
    for (int i = 0; i < 200; ++i)
        ids.push_back(Uuid::random());
    for (const bool deterministic : {true, false}) {
        SCOPED_TRACE(deterministic ? "deterministic seed" : "random seed");
        if (deterministic)
            QHashSeed::setDeterministicGlobalSeed();
        else
            QHashSeed::resetRandomGlobalSeed();
        const QSet<Uuid> filedThere = test::filedInOtherOrder(ids);
        const QSet<Uuid> filedHere(ids.begin(), ids.end());
        int missing = 0;
        for (const Uuid& id : ids)
            missing += int(!filedThere.contains(id)) + int(!test::foundInOtherOrder(filedHere, id));
        EXPECT_EQ(missing, 0);
        EXPECT_FALSE(filedThere.contains(Uuid()));
    }
    QHashSeed::resetRandomGlobalSeed();
}
