/*
 * Start only records the query and count; matches and completion reach the callbacks when a test
 * calls deliver and finish.
 */
#pragma once

#include "reader/surface/DocumentSearch.h"

namespace qf::test {

// A search whose results the test hands over by itself.
class ScriptedSearch final : public DocumentSearch {
public:
    int starts = 0;
    QString query;
    bool running = false;

    void start(Opener, std::uint64_t, const QString& text) override
    {
        ++starts;
        query = text;
        running = true;
    }
    void cancel() override { running = false; }
    bool isRunning() const override { return running; }

    // Running is not checked, so a batch can also arrive after cancel.
    void deliver(std::vector<int> pages)
    {
        std::vector<PdfMatch> batch;
        for (int page : pages)
            batch.push_back({page, TextSelection{0, 1, query, {}}});
        onMatches(std::move(batch));
    }
    void finish()
    {
        // Cleared before the callback, so a handler asking isRunning already gets false.
        running = false;
        onFinished();
    }
};

}  // namespace qf::test
