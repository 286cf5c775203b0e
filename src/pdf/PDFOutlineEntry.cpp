/*
 * Hashes an entry over the fields its equality compares, children included.
 */
#include "PDFOutlineEntry.h"

#include "model/Hash.h"

namespace qf {

std::size_t PDFOutlineEntry::hash() const
{
    return Hasher().add(id).add(title).add(pageIndex).add(children).result();
}

}  // namespace qf
