#pragma once

#include "platform/core/BackgroundWork.h"
#include "platform/core/Settings.h"
#include "store/LibraryStore.h"
#include "store/SafePaths.h"
#include "store/Sqlite.h"
#include "support/PdfWriter.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"
#include "workspace/WorkspaceViewModel.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qf::test {

// A small PDF with the given number of pages and a title of its own.
inline QByteArray samplePdf(int pages, const QByteArray& title)
{
    PdfContent pdf;
    for (int i = 0; i < pages; ++i) {
        PageContent page;
        page.texts.push_back(TextRun{72, 700, 18, title + " page " + QByteArray::number(i + 1)});
        pdf.pages.push_back(page);
    }
    pdf.title = pdfText(QString::fromLatin1(title));
    return buildPdf(pdf);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A workspace over fakes of every platform service, a manual clock and settings in a
// temporary folder. Store work is real: a library folder inside the temporary folder.
class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(m_dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    }

    void TearDown() override
    {
        m_workspace.reset();
        // Stores close on pool threads; let them finish before the folder goes.
        qf::waitForBackgroundWork();
    }

    // A new workspace; it starts restoring the remembered library on the next event-loop turn.
    // Its folder watcher stays quiet unless a test asks for a short quiet period: changes the
    // tests make themselves are followed by refreshes they ask for.
    WorkspaceViewModel& makeWorkspace(std::chrono::milliseconds folderQuietPeriod = std::chrono::hours(1))
    {
        WorkspaceServices services;
        services.defaults = m_settings.get();
        auto chooser = std::make_unique<FakeFileChooser>();
        auto bookmarks = std::make_unique<FakeLibraryRootBookmarks>();
        auto clipboard = std::make_unique<FakeClipboard>();
        auto revealer = std::make_unique<FakeFileRevealer>();
        auto clock = std::make_unique<ManualClock>();
        chooser_ = chooser.get();
        clipboard_ = clipboard.get();
        revealer_ = revealer.get();
        clock_ = clock.get();
        if (bookmarks_) {
            bookmarks->paths = bookmarks_->paths;  // the defaults survive a new workspace
            bookmarks->stale = bookmarks_->stale;
        }
        bookmarks_ = bookmarks.get();
        services.fileChooser = std::move(chooser);
        services.rootBookmarks = std::move(bookmarks);
        services.clipboard = std::move(clipboard);
        services.fileRevealer = std::move(revealer);
        services.clock = std::move(clock);
        services.folderQuietPeriod = folderQuietPeriod;
        services.rememberedLibrary = std::exchange(rememberedLibrary_, std::nullopt);
        services.claimStartLibrary = std::exchange(claimStartLibrary_, {});
        services.startClaim = std::exchange(startClaim_, std::nullopt);
        m_workspace.reset();
        m_workspace = std::make_unique<WorkspaceViewModel>(std::move(services));
        return *m_workspace;
    }

    WorkspaceViewModel& ws() { return *m_workspace; }
    QString tempPath() const { return m_dir.path(); }
    QString root() const { return m_dir.path() + QStringLiteral("/Quirefold"); }
    QString libraryFolder() const { return root() + QStringLiteral("/library"); }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    // Waits until the store has answered everything asked so far and the answers were handled.
    void settle(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i) {
            qf::waitForBackgroundWork();
            if (ws().store()) {
                QFuture<TakeOnce<LibrarySnapshot>> probe = ws().store()->snapshot(std::nullopt);
                waitFor([&] { return probe.isFinished(); });
            }
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }

    // Waits until an opening and its first refresh are done.
    bool waitForOpenLibrary()
    {
        return waitFor([&] {
            return !ws().isOpeningLibrary() && ws().store() && !ws().isLibraryLoading()
                   && ws().scanReport().phase.kind() == ScanPhase::Kind::complete;
        });
    }

    // Creates a new library in the temporary folder through the workspace, waits for its
    // first refresh, then puts the given files into its book folder and refreshes.
    void createLibrary(const std::vector<std::pair<QString, QByteArray>>& files = {})
    {
        if (!m_workspace)
            makeWorkspace();
        ws().createLibrary(tempPath());
        ASSERT_TRUE(waitForOpenLibrary());
        settle();
        if (files.empty())
            return;
        for (const auto& [name, bytes] : files)
            addFile(name, bytes);
        refreshAndWait();
        waitForPreparedBooks();
    }

    // Waits until every available book's presentation was read from its file.
    void waitForPreparedBooks()
    {
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(ws().books().begin(), ws().books().end(), [](const Book& book) {
                return book.availability != BookAvailability::available || book.pageCount.has_value();
            });
        }));
        settle();
    }

    // A refresh that is not manual, waited for to its complete report.
    void refreshAndWait()
    {
        bool completed = false;
        QMetaObject::Connection connection = QObject::connect(&ws(), &WorkspaceViewModel::scanReportChanged, [&] {
            completed = completed || ws().scanReport().phase.kind() == ScanPhase::Kind::complete;
        });
        ws().refresh(false);
        EXPECT_TRUE(waitFor([&] { return completed; }));
        QObject::disconnect(connection);
        settle();
    }

    void addFile(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = libraryFolder() + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(writeFile(path, bytes));
    }

    std::optional<Book> book(const QString& fileName) const
    {
        for (const Book& book : m_workspace->books())
            if (book.fileName == fileName)
                return book;
        return std::nullopt;
    }

    // A raw connection to the open library's database, for checks and planted faults.
    std::unique_ptr<sqlite::Connection> rawDatabase(const QString& libraryRoot = {}) const
    {
        const QString path = (libraryRoot.isEmpty() ? root() : libraryRoot) + QStringLiteral("/library.sqlite");
        return std::make_unique<sqlite::Connection>(path, sqlite::Connection::OpenMode::readWrite);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<WorkspaceViewModel> m_workspace;
    FakeFileChooser* chooser_ = nullptr;
    FakeLibraryRootBookmarks* bookmarks_ = nullptr;
    FakeClipboard* clipboard_ = nullptr;
    FakeFileRevealer* revealer_ = nullptr;
    ManualClock* clock_ = nullptr;
    // The next workspace's remembered library, as a start would hand it over.
    std::optional<QFuture<TakeOnce<RememberedLibrary>>> rememberedLibrary_;
    // How the next workspace claims the start's library, and the start's claim still under way.
    std::function<StartClaim(const QString&)> claimStartLibrary_;
    std::optional<QFuture<TakeOnce<StartClaim>>> startClaim_;
};

}  // namespace qf::test
