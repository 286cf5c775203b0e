// Our headers before Qt's containers, the other order from KeyHashTest.cpp; the identifier's
// header first, which includes no container.
#include "model/Uuid.h"
#include "model/AppIcon.h"
#include "model/Book.h"
#include "model/LocalLink.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "model/ShelfIcon.h"

#include "KeyHashSamples.h"

namespace qf::test {

std::vector<std::size_t> sampleHashesInOtherOrder(std::size_t seed)
{
    return sampleHashesHere(seed);
}

QSet<Uuid> filedInOtherOrder(const std::vector<Uuid>& ids)
{
    return QSet<Uuid>(ids.begin(), ids.end());
}

bool foundInOtherOrder(const QSet<Uuid>& set, const Uuid& id)
{
    return set.contains(id);
}

}  // namespace qf::test
