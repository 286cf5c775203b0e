#pragma once

#include "EnumText.h"
#include "Uuid.h"

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qf {

enum class ScanIssueKind { duplicate, unreadable };

template <>
struct EnumCases<ScanIssueKind> {
    static constexpr std::array values{
        std::pair{ScanIssueKind::duplicate, "duplicate"},
        std::pair{ScanIssueKind::unreadable, "unreadable"},
    };
};

// A file the scan could not index.
struct ScanIssue {
    Uuid id;
    ScanIssueKind kind = ScanIssueKind::duplicate;
    QString relativePath;
    QString detail;  // shown to the user
};

// Where a scan stands. Only indexing carries counts.
class ScanPhase {
public:
    enum class Kind { idle, scanning, indexing, reconciling, complete };

    ScanPhase() = default;  // idle
    static ScanPhase idle() { return ScanPhase(Kind::idle); }
    static ScanPhase scanning() { return ScanPhase(Kind::scanning); }
    static ScanPhase indexing(std::int64_t processed, std::int64_t total) { return {processed, total}; }
    static ScanPhase reconciling() { return ScanPhase(Kind::reconciling); }
    static ScanPhase complete() { return ScanPhase(Kind::complete); }

    Kind kind() const { return m_kind; }
    // Both 0 outside indexing.
    std::int64_t processed() const { return m_processed; }
    std::int64_t total() const { return m_total; }

    // Scanning, indexing (whatever its counts) or reconciling.
    bool isRunning() const
    {
        return m_kind == Kind::scanning || m_kind == Kind::indexing || m_kind == Kind::reconciling;
    }

    // The one-line status of the scan ("Indexing · 3 / 120"); empty when idle.
    QString statusText() const;

    bool operator==(const ScanPhase&) const = default;

private:
    explicit ScanPhase(Kind kind) : m_kind(kind) {}
    ScanPhase(std::int64_t processed, std::int64_t total)
        : m_kind(Kind::indexing), m_processed(processed), m_total(total)
    {
    }

    Kind m_kind = Kind::idle;
    std::int64_t m_processed = 0;
    std::int64_t m_total = 0;
};

// The progress and outcome of one scan of the library folder.
struct ScanReport {
    ScanPhase phase;
    std::int64_t discovered = 0;
    std::int64_t processed = 0;
    std::int64_t comingSoonFiles = 0;
    std::int64_t ignoredFiles = 0;
    std::vector<ScanIssue> issues;  // in the order they were met
};

}  // namespace qf
