/*
 * Runs DocumentSearch over a small PDF built in memory and checks batch order, replacement of a
 * running search, reuse of an opened document, unreadable input and destruction with work still
 * queued. Most tests pass in a HeldJobs executor, so start() only queues work. runAll() then does
 * that work on the test's thread, and sendPostedEvents() delivers posted results before the
 * expectations on them are read. The last test uses the default executor and a live event loop
 * instead.
 */
#include "support/PdfWriter.h"

#include "pdf/PdfDocument.h"
#include "reader/surface/DocumentSearch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace qf;
using namespace qf::test;

namespace {

// A book whose pages 1, 4 and 5 hold the word, page 4 twice.
QByteArray searchBook()
{
    PdfContent pdf;
    for (int page = 0; page < 8; ++page) {
        PageContent content;
        content.texts.push_back({72, 700, 12, "Plain page " + QByteArray::number(page)});
        // The capital Q here and the small q on page 4 let a search for "QUIRE" show that case is
        // ignored. "paper" occurs once on each of these two pages.
        if (page == 1 || page == 5)
            content.texts.push_back({72, 600, 12, "A Quire of paper"});
        if (page == 4)
            content.texts.push_back({72, 600, 12, "quire after quire"});
        pdf.pages.push_back(content);
    }
    return buildPdf(pdf);
}

DocumentSearch::Opener openerFor(const QByteArray& bytes, int* opened = nullptr)
{
    // The bytes are captured by value, so an opener made from a temporary searchBook() still works
    // when its job runs later. The counter is captured as a pointer and must outlive those runs.
    return [bytes, opened] {
        if (opened)
            ++*opened;
        return PdfDocument::openData(bytes).document;
    };
}

// Jobs wait until the test runs them, so the test decides what happens meanwhile.
struct HeldJobs {
    std::deque<std::function<void()>> jobs;
    DocumentSearch::Executor executor()
    {
        // The executor keeps a pointer to this object, so HeldJobs must outlive the search that
        // uses it and must not be moved.
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll()
    {
        while (!jobs.empty()) {
            // The job leaves the queue before it runs, so work it queues itself is appended to a
            // consistent deque and picked up by the same loop.
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
};

}  // namespace

TEST(DocumentSearch, DeliversTheFirstPageOfHitsFirstThenTheRestInDocumentOrder)
{
    HeldJobs held;
    DocumentSearch search(held.executor());
    std::vector<std::vector<int>> batches;
    int finished = 0;
    search.onMatches = [&](std::vector<PdfMatch> batch) {
        std::vector<int> pages;
        for (const auto& match : batch)
            pages.push_back(match.pageIndex);
        batches.push_back(pages);
    };
    search.onFinished = [&] { ++finished; };

    search.start(openerFor(searchBook()), 1, u"QUIRE"_qs);
    EXPECT_TRUE(search.isRunning());
    EXPECT_TRUE(batches.empty()) << "nothing is searched on the calling thread";
    held.runAll();
    QCoreApplication::sendPostedEvents();
    // Only the first batch has a fixed content, the single hit on page 1. How the other three hits
    // are grouped is left open, so the batches are joined before the order is compared.
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches.front(), std::vector<int>{1});
    std::vector<int> all;
    for (const auto& batch : batches)
        all.insert(all.end(), batch.begin(), batch.end());
    EXPECT_EQ(all, (std::vector<int>{1, 4, 4, 5}));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(search.isRunning());
}

TEST(DocumentSearch, ANewSearchCancelsTheRunningOneAndDropsItsResults)
{
    HeldJobs held;
    DocumentSearch search(held.executor());
    std::vector<QString> texts;
    int finished = 0;
    search.onMatches = [&](std::vector<PdfMatch> batch) {
        for (const auto& match : batch)
            texts.push_back(match.selection.text);
    };
    search.onFinished = [&] { ++finished; };
    int opened = 0;
    const auto opener = openerFor(searchBook(), &opened);
    search.start(opener, 1, u"quire"_qs);
    // Replaces the "quire" search while its job is still queued. Two "paper" texts, no "quire" and
    // a single finish show that the first search reported nothing.
    search.start(opener, 1, u"paper"_qs);
    held.runAll();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(texts, (std::vector<QString>{u"paper"_qs, u"paper"_qs}));
    EXPECT_EQ(finished, 1);

    // The same document reuses the worker's instance; another one opens anew.
    search.start(opener, 1, u"plain"_qs);
    held.runAll();
    EXPECT_EQ(opened, 1);
    // The opener is the same, so it is the changed number, 1 to 2, that makes the worker open
    // again.
    search.start(opener, 2, u"plain"_qs);
    held.runAll();
    EXPECT_EQ(opened, 2);

    search.start(opener, 2, u"quire"_qs);
    search.cancel();
    held.runAll();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(search.isRunning());
}

TEST(DocumentSearch, AnUnreadableDocumentFinishesWithoutMatches)
{
    HeldJobs held;
    DocumentSearch search(held.executor());
    int matches = 0;
    int finished = 0;
    search.onMatches = [&](std::vector<PdfMatch>) { ++matches; };
    search.onFinished = [&] { ++finished; };
    search.start([] { return PdfDocument::openData("not a pdf").document; }, 1, u"x"_qs);
    // An empty opener must also end in a finish. This start replaces the one before it, hence one
    // finish for two starts.
    search.start({}, 2, u"x"_qs);
    held.runAll();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(matches, 0);
    EXPECT_EQ(finished, 1);
}

TEST(DocumentSearch, ResultsPostedAfterTheSearchIsGoneAreDropped)
{
    HeldJobs held;
    {
        DocumentSearch search(held.executor());
        search.onMatches = [](std::vector<PdfMatch>) { FAIL(); };
        search.start(openerFor(searchBook()), 1, u"quire"_qs);
    }
    held.runAll();
    QCoreApplication::sendPostedEvents();
}

TEST(DocumentSearch, RunsOnItsOwnThreadByDefault)
{
    DocumentSearch search;
    bool done = false;
    std::size_t count = 0;
    search.onMatches = [&](std::vector<PdfMatch> batch) { count += batch.size(); };
    search.onFinished = [&] { done = true; };
    search.start(openerFor(searchBook()), 1, u"quire"_qs);
    // Waiting for events blocks between deliveries instead of spinning; the finish callback ends
    // the loop.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(count, 4u);
}
