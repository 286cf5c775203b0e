#pragma once

#include "model/Hash.h"
#include "model/Uuid.h"

#include <QString>

#include <cstddef>

namespace qf {

// Two available books with the same content, waiting for the user's decision. Its
// identity is the content fingerprint. The ids are ordered: firstBookID has the
// smaller upper-case text.
struct DuplicateCandidate {
    QString fingerprint;
    Uuid firstBookID;
    Uuid secondBookID;

    const QString& id() const { return fingerprint; }

    // The pair in its stored order.
    static DuplicateCandidate ordered(const QString& fingerprint, const Uuid& a, const Uuid& b)
    {
        return a.toString() <= b.toString() ? DuplicateCandidate{fingerprint, a, b} : DuplicateCandidate{fingerprint, b, a};
    }

    bool operator==(const DuplicateCandidate&) const = default;
    std::size_t hash() const { return Hasher().add(fingerprint).add(firstBookID).add(secondBookID).result(); }
};

}  // namespace qf
