#pragma once

#include "support/PdfWriter.h"
#include "support/WidgetTestSupport.h"
#include "platform/core/Settings.h"
#include "platform/ui/Animations.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"
#include "workspace/WorkspaceViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qf::test {

// A workspace over fakes: its own settings file, a manual clock and recording platform services.
struct TestWorkspace {
    TemporarySettings settings;
    ManualClock* clock = nullptr;
    FakeFileRevealer* revealer = nullptr;
    FakeClipboard* clipboard = nullptr;
    std::unique_ptr<WorkspaceViewModel> model;

    TestWorkspace()
    {
        WorkspaceServices services;
        services.defaults = &settings.settings;
        services.fileChooser = std::make_unique<FakeFileChooser>();
        services.rootBookmarks = std::make_unique<FakeLibraryRootBookmarks>();
        auto clipboardFake = std::make_unique<FakeClipboard>();
        clipboard = clipboardFake.get();
        services.clipboard = std::move(clipboardFake);
        auto revealerFake = std::make_unique<FakeFileRevealer>();
        revealer = revealerFake.get();
        services.fileRevealer = std::move(revealerFake);
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        services.clock = std::move(manual);
        model = std::make_unique<WorkspaceViewModel>(std::move(services));
    }

    ReaderViewModel& reader() { return *model->reader(); }

    // Creates a library in a temporary folder and waits until it is open.
    bool openLibrary()
    {
        model->createLibrary(folder.path());
        return QTest::qWaitFor([this] { return model->access().has_value() && !model->isOpeningLibrary(); }, 60000);
    }
    QString libraryFolder() const { return folder.path() + QStringLiteral("/Quirefold/library"); }

    // A book whose file is written into the library folder (not scanned into the store).
    Book addBook(const QString& name, const QByteArray& bytes, std::optional<std::int64_t> pages)
    {
        const QString path = libraryFolder() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
        Book book;
        book.id = Uuid::random();
        book.relativePath = name;
        book.fileName = name;
        book.title = name;
        book.fingerprint = QStringLiteral("fp-") + book.id.toString();
        book.pageCount = pages;
        return book;
    }

    QTemporaryDir folder;
};

// Pages with a line of text each and an outline of two chapters.
inline QByteArray bookPdf(int pages)
{
    PdfContent pdf;
    for (int i = 0; i < pages; ++i) {
        PageContent page;
        page.mediaBox = QRectF(0, 0, 300, 400);
        page.texts = {{40, 340, 14, QByteArray("Page ") + QByteArray::number(i + 1)}};
        pdf.pages.push_back(page);
    }
    OutlineNode one;
    one.title = QByteArray("(One)");
    one.page = 0;
    OutlineNode two;
    two.title = QByteArray("(Two)");
    two.page = pages > 2 ? 2 : 0;
    pdf.outline = {one, two};
    return buildPdf(pdf);
}

// Puts test settings in place of the user's for a test's life.
struct StandardSettingsScope {
    explicit StandardSettingsScope(Settings& settings)
    {
        Settings::setStandard(&settings);
        Animations::setEnabled(false);
    }
    ~StandardSettingsScope() { Settings::setStandard(nullptr); }
};

}  // namespace qf::test
