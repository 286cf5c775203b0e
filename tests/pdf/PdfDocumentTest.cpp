/*
 * Runs the PDF document class against small files built in memory or written to a temporary
 * folder, and compares what comes back with the numbers that went in. Most tests follow one path:
 * describe the content, build the bytes, open them, then ask for labels, outline, links, text or
 * pixels. Text and links are expected in page space, where y grows upwards, while rendered images
 * count y downwards from the top of the chosen box. Later tests turn to failure: files that cannot
 * be opened, damaged bytes, passwords, cancelled work and use from several threads.
 */
#include "Fixtures.h"

#include "pdf/PdfDocument.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace qf;
using namespace qf::test;

namespace {

// The tests compare these names instead of the enum values so that a failure prints a word.
// EXPECT_EQ compares the two pointers, not the characters, which works because equal statuses come
// back from the same return statement and so give the same literal.
const char* statusName(PdfOpenStatus s)
{
    switch (s) {
    case PdfOpenStatus::ok:
        return "ok";
    case PdfOpenStatus::needsPassword:
        return "needsPassword";
    case PdfOpenStatus::wrongPassword:
        return "wrongPassword";
    case PdfOpenStatus::damaged:
        return "damaged";
    case PdfOpenStatus::notFound:
        return "notFound";
    }
    return "?";
}

// Leaves some room for smoothing by the engine, but insists on full opacity, so a transparent
// pixel does not pass as black.
bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40 && qAlpha(pixel) == 255;
}

// Exact on purpose: untouched paper must be opaque white with no tint.
bool isWhite(QRgb pixel)
{
    return pixel == 0xFFFFFFFFu;
}

// Everything a caller may ask of a document, so that broken files are exercised in full.
void touchEverything(const PdfDocument& doc)
{
    (void)doc.title();
    (void)doc.author();
    (void)doc.pageLabels();
    (void)doc.outline();
    // Three pages at a quarter scale keep this cheap. A document without pages skips the loop.
    for (int i = 0; i < std::min(doc.pageCount(), 3); ++i) {
        (void)doc.pageGeometry(i);
        (void)doc.links(i);
        (void)doc.textPage(i);
        (void)doc.renderPage(i, 0.25);
    }
}

}  // namespace

TEST(PdfDocument, ReadsInformationPagesAndGeometry)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->title(), u"The Sample Book"_qs);
    EXPECT_EQ(doc->author(), u"Zoë Writer"_qs);

    // Page indexes start at 0, so this is the second page.
    const auto rotated = doc->pageGeometry(1);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->mediaBox, QRectF(0, 0, 612, 792));
    EXPECT_EQ(rotated->cropBox, QRectF(50, 60, 400, 500));
    EXPECT_EQ(rotated->rotation, 90);
    EXPECT_EQ(doc->pageGeometry(2)->cropBox, QRectF(0, 0, 595, 842));
    // With three pages, 3 is the first index past the end; it and -1 give an empty result.
    EXPECT_FALSE(doc->pageGeometry(3));
    EXPECT_FALSE(doc->pageGeometry(-1));
}

TEST(PdfDocument, InformationEntriesThatAreNotTextAreAbsent)
{
    PdfContent pdf;
    pdf.pages.resize(1);
    // The values go into the file as PDF syntax: 42 is a number, not a string, so the title counts
    // as absent, while () is a string of no characters, so the author is present but empty.
    pdf.title = "42";
    pdf.author = "()";
    const auto doc = openBytes(buildPdf(pdf));
    EXPECT_FALSE(doc->title());
    EXPECT_EQ(doc->author(), QString());
    pdf.title.reset();
    pdf.author.reset();
    EXPECT_FALSE(openBytes(buildPdf(pdf))->title());
}

TEST(PdfDocument, InheritsBoxesAndRotationAndClipsTheCropBox)
{
    PdfContent pdf;
    pdf.inheritedMediaBox = QRectF(10, 20, 300, 400);
    // A negative turn is brought into the range 0 to 270: -90 becomes 270.
    pdf.inheritedRotate = -90;
    PageContent page;
    page.inheritBoxes = true;
    page.cropBox = QRectF(0, 0, 200, 1000);  // reaches outside the media box
    pdf.pages = {page};
    const auto geometry = openBytes(buildPdf(pdf))->pageGeometry(0);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->mediaBox, QRectF(10, 20, 300, 400));
    // The crop box is cut down to the media box, which spans x 10..310 and y 20..420. From x
    // 0..200 that leaves 10..200, a width of 190, and from y 0..1000 it leaves 20..420, a height
    // of 400.
    EXPECT_EQ(geometry->cropBox, QRectF(10, 20, 190, 400));
    EXPECT_EQ(geometry->rotation, 270);
}

TEST(PdfDocument, ReadsPageLabelTrees)
{
    PdfContent pdf;
    pdf.pages.resize(7);
    // Two levels of the number tree, a UTF-16 prefix, upper letters and a start value.
    pdf.pageLabels = "<< /Kids [<< /Nums [0 << /S /R >> 2 << /S /A /St 27 >>] >> "
                      "<< /Nums [4 << /P <FEFF00DC0062002D> /S /a >> 6 << /P (  ) >>] >>] >>";
    const auto labels = openBytes(buildPdf(pdf))->pageLabels();
    // Each range runs until the next one begins. Letters starting at 27 give AA and BB, the prefix
    // is joined to a numbering that restarts at a, and the last range has no style, so its two
    // spaces are the whole label and must not be trimmed.
    const std::vector<std::optional<QString>> expected = {u"I"_qs,   u"II"_qs,  u"AA"_qs, u"BB"_qs,
                                                          u"Üb-a"_qs, u"Üb-b"_qs, u"  "_qs};
    EXPECT_EQ(labels, expected);

    pdf.pageLabels.reset();
    EXPECT_EQ(openBytes(buildPdf(pdf))->pageLabels(), std::vector<std::optional<QString>>(7));
    // A key that is not a number is passed over together with its value, and the range before it
    // stays in force: page 3 is 1, so page 6 is 4.
    pdf.pageLabels = "<< /Nums [3 << /S /D >> (junk) 5] >>";
    const auto partial = openBytes(buildPdf(pdf))->pageLabels();
    EXPECT_FALSE(partial[2]);
    EXPECT_EQ(partial[3], u"1"_qs);
    EXPECT_EQ(partial[6], u"4"_qs);
}

TEST(PdfDocument, ALabelTreeThatContainsItselfEnds)
{
    // The information dictionary (object 8 with two pages) doubles as a label node whose
    // kids hold itself.
    PdfContent pdf;
    // The page count fixes the object number used below. Adding a page would move the information
    // dictionary and the loop would no longer close.
    pdf.pages.resize(2);
    // The text after (Loop) adds further keys to the dictionary, which makes it a label node as
    // well.
    pdf.title = "(Loop) /Nums [0 << /S /D >>] /Kids [8 0 R]";
    pdf.pageLabels = "8 0 R";
    const auto labels = openBytes(buildPdf(pdf))->pageLabels();
    EXPECT_EQ(labels, (std::vector<std::optional<QString>>{u"1"_qs, u"2"_qs}));
}

TEST(PdfDocument, ReadsTheOutlineWithOpenState)
{
    PdfContent pdf;
    pdf.pages.resize(3);
    // The false marks the chapter as closed and is what isOpen must report below. The second child
    // has no title and leads to a web address instead of a page.
    OutlineNode chapter{"(Chapter)", 1, {}, false, {}};
    chapter.children = {{"(Inner)", 2, {}, true, {}}, {{}, {}, "https://example.com", true, {}}};
    pdf.outline = {{"<FEFF00C9>", 0, {}, true, {}}, chapter};
    const auto outline = openBytes(buildPdf(pdf))->outline();
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].title, u"É"_qs);
    EXPECT_EQ(outline[0].pageIndex, 0);
    EXPECT_TRUE(outline[0].children.empty());
    EXPECT_EQ(outline[1].title, u"Chapter"_qs);
    EXPECT_FALSE(outline[1].isOpen);
    ASSERT_EQ(outline[1].children.size(), 2u);
    EXPECT_EQ(outline[1].children[0].pageIndex, 2);
    // An entry without a title is kept with an empty one, so that its place in the tree, and any
    // children, are not lost.
    EXPECT_EQ(outline[1].children[1].title, QString());
    EXPECT_FALSE(outline[1].children[1].pageIndex);
}

TEST(PdfDocument, GivesLinksInPageSpace)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    auto links = doc->links(0);
    ASSERT_EQ(links.size(), 2u);
    // The order of the links is not part of the check. The link inside the document has no
    // address, so it sorts ahead of the web link and the indexes below are settled.
    std::sort(links.begin(), links.end(), [](const PdfLink& a, const PdfLink& b) { return a.uri < b.uri; });
    EXPECT_EQ(links[0].area, QRectF(72, 695, 60, 17));
    EXPECT_EQ(links[0].pageIndex, 2);
    ASSERT_TRUE(links[0].point);
    EXPECT_NEAR(links[0].point->x(), 100, 0.01);
    EXPECT_NEAR(links[0].point->y(), 700, 0.01);
    EXPECT_EQ(links[1].uri, u"https://example.com/a"_qs);
    EXPECT_FALSE(links[1].pageIndex);
    // A page without links and an index past the last page both give an empty list.
    EXPECT_TRUE(doc->links(1).empty());
    EXPECT_TRUE(doc->links(7).empty());
}

TEST(PdfDocument, ExtractsTextInPageSpaceOnRotatedCroppedPages)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    const auto plain = doc->textPage(0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(), u"Hello World"_qs);
    // In page space top() is the smaller y, that is, the lower edge of the letter. The box must
    // therefore begin below 700, where the text stands, and end above 708.
    const QRectF h = plain->chars()[0].box;
    EXPECT_NEAR(h.left(), 72, 0.5);
    EXPECT_TRUE(h.top() < 700 && h.top() + h.height() > 708) << h.top() << " " << h.height();

    const auto rotated = doc->textPage(1);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->text(), u"Rotated"_qs);
    const QRectF r = rotated->chars()[0].box;
    // Neither the quarter turn nor the crop box shifts the text: its position is still the one in
    // unrotated page space.
    EXPECT_NEAR(r.left(), 100, 0.5);
    EXPECT_TRUE(r.top() < 300 && r.top() + r.height() > 312);
    // Hit testing takes the same page space as the boxes, so the centre of the first box leads
    // back to character 0.
    EXPECT_EQ(rotated->charAt(QPointF(r.center())), 0);
    EXPECT_EQ(rotated->geometry(), *doc->pageGeometry(1));

    // The search ignores case, but each match carries the text as the page has it.
    const auto matches = doc->textPage(2)->find(u"hello"_qs);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[1].text, u"HELLO"_qs);
    EXPECT_FALSE(doc->textPage(3));
}

TEST(PdfDocument, RendersBoxesRotatedOnWhitePaper)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    // The crop box of the rotated page, shown 500 x 400; the black rectangle (200, 200, 20,
    // 10) in page space lands at x 140..150, y 150..170.
    const QImage rotated = doc->renderPage(1, 1.0);
    // The quarter turn swaps the sides of the 400 x 500 crop box. Display x is page y less 60, and
    // display y is page x less 50, so a rectangle from y 200 to 210 lands at x 140 to 150.
    ASSERT_EQ(rotated.size(), QSize(500, 400));
    EXPECT_EQ(rotated.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(isBlack(rotated.pixel(145, 160)));
    // This pixel lies 5 to the left of the rectangle and the next one 5 below it, so a shift or a
    // missing turn would show.
    EXPECT_TRUE(isWhite(rotated.pixel(135, 160)));
    EXPECT_TRUE(isWhite(rotated.pixel(145, 175)));
    EXPECT_TRUE(isWhite(rotated.pixel(2, 2)));

    // The media box of page 0 at scale 2: the square (100, 100, 50, 50) at x 200..300,
    // y 1284..1384.
    const QImage media = doc->renderPage(0, 2.0, PageBox::media);
    // Twice 612 x 792. The square ends at page y 150, so its upper edge is at (792 - 150) * 2 =
    // 1284.
    ASSERT_EQ(media.size(), QSize(1224, 1584));
    EXPECT_TRUE(isBlack(media.pixel(250, 1334)));
    EXPECT_TRUE(isWhite(media.pixel(250, 1270)));

    // A clip of it: 40 x 40 pixels from (230, 1264), so the square starts at y 20.
    PdfRenderOptions clip;
    // The origin is given in pixels of the scaled box, and the size is that of the image returned,
    // not of the page. Across, the clip covers 230..270, wholly within the square's 200..300, so
    // only the row decides between white and black.
    clip.box = PageBox::media;
    clip.scaleX = clip.scaleY = 2;
    clip.size = QSize(40, 40);
    clip.origin = QPoint(230, 1264);
    const QImage part = doc->renderPage(0, clip);
    ASSERT_EQ(part.size(), QSize(40, 40));
    EXPECT_TRUE(isWhite(part.pixel(10, 10)));
    EXPECT_TRUE(isBlack(part.pixel(30, 30)));
}

TEST(PdfDocument, HairlinesStayVisibleWhenScaledDown)
{
    PdfContent pdf;
    // At this scale the rule is 0.0125 pixels thick, and plain smoothing would fade it to almost
    // nothing. Its height gives (792 - 394) * 0.25 = 99.5, the middle of row 99.
    PageContent page;
    // A 0.05-point rule, at a quarter scale centred on pixel row 99.
    page.rawContent = "0 0 0 RG 0.05 w 0 394 m 612 394 l S\n";
    pdf.pages = {page};
    const QImage image = openBytes(buildPdf(pdf))->renderPage(0, 0.25);
    ASSERT_EQ(image.size(), QSize(153, 198));
    // Takes the darkest of eight rows around the rule, so the test does not depend on the exact
    // row the engine picks, only on the line being clearly dark.
    int darkest = 255;
    for (int y = 95; y < 103; ++y)
        darkest = std::min(darkest, qRed(image.pixel(76, y)));
    EXPECT_LT(darkest, 64);
}

// What reached the message handler while it was installed.
struct CapturedMessages {
    struct Message {
        QString category;
        QString text;
    };
    // Static because the message handler is a plain function pointer and cannot hold a reference
    // to an object. The list is therefore shared by all instances, and each new one empties it.
    static inline std::vector<Message> messages;

    CapturedMessages()
    {
        messages.clear();
        // While this is installed, messages go only into the list and are not passed on. The
        // handler it replaces is kept so that the destructor can put it back.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            messages.push_back({QString::fromLatin1(context.category), text});
        });
    }
    ~CapturedMessages() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

TEST(PdfDocument, EngineMessagesAreQuietUnlessEnabledAndNameTheFile)
{
    // One file the engine gives up on, one it repairs, and the repaired one read from memory.
    const QString damaged = writeTemp(u"damaged file.pdf"_qs, "%PDF-1.4 nothing else");
    QByteArray repairable = buildPdf(samplePdf());
    // Also changes the word inside startxref. The replacement is as long as the original, so the
    // objects stay at their offsets and only the way to the table is lost.
    repairable.replace("xref", "xxxx");
    const QString repaired = writeTemp(u"repaired.pdf"_qs, repairable);
    // Opens the same three sources with logging off and then on. An ASSERT in here leaves only the
    // lambda, so the caller goes on to restore its settings.
    const auto openAll = [&] {
        EXPECT_EQ(PdfDocument::open(damaged).status, PdfOpenStatus::damaged);
        auto fromFile = PdfDocument::open(repaired);
        ASSERT_TRUE(fromFile.document);
        EXPECT_TRUE(fromFile.document->clone());
        // Bytes in memory have no path, so the third argument supplies the name that goes in front
        // of the messages.
        ASSERT_TRUE(PdfDocument::openData(repairable, QString(), u"/books/read from here.pdf"_qs).document);
    };

    {
        const CapturedMessages captured;
        openAll();
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(CapturedMessages::messages.empty()) << CapturedMessages::messages.front().text.toStdString();
    }

    QLoggingCategory::setFilterRules(u"quirefold.pdf*=true"_qs);
    {
        const CapturedMessages captured;
        openAll();
        // Switched back before the first ASSERT of this block, because a failing one returns at
        // once and would leave logging on for later tests.
        QLoggingCategory::setFilterRules(QString());
        const auto& messages = CapturedMessages::messages;
        ASSERT_FALSE(messages.empty());
        int damagedCount = 0, repairedCount = 0, memoryCount = 0;
        for (const auto& message : messages) {
            // The prefix checks below add 1 for each message that begins with the name of its
            // source.
            EXPECT_EQ(message.category, u"quirefold.pdf") << message.text.toStdString();
            damagedCount += message.text.startsWith(damaged + u": "_qs);
            repairedCount += message.text.startsWith(repaired + u": "_qs);
            memoryCount += message.text.startsWith(u"/books/read from here.pdf: "_qs);
        }
        // A message without one of the three names would leave the sum short of the total.
        EXPECT_EQ(damagedCount + repairedCount + memoryCount, int(messages.size()));
        EXPECT_GT(damagedCount, 0);
        EXPECT_GT(repairedCount, 0);
        EXPECT_GT(memoryCount, 0);
    }
}

TEST(PdfDocument, RenderingRefusesWhatItCannotDraw)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    EXPECT_TRUE(doc->renderPage(3, 1.0).isNull());
    EXPECT_TRUE(doc->renderPage(0, 0.0).isNull());
    // NaN fails every ordered comparison, so a check for a scale of zero or less would not catch
    // it by itself.
    EXPECT_TRUE(doc->renderPage(0, std::nan("")).isNull());
    PdfRenderOptions huge;
    // Ten thousand million pixels, about 40 GB at four bytes each.
    huge.size = QSize(100000, 100000);
    EXPECT_TRUE(doc->renderPage(0, huge).isNull());
    // With the size left at its default there is nothing to draw into.
    PdfRenderOptions empty;
    EXPECT_TRUE(doc->renderPage(0, empty).isNull());
    PdfRenderOptions overflowing;
    // The image itself is tiny; here it is the scaled page whose coordinates no integer could
    // hold.
    overflowing.size = QSize(10, 10);
    overflowing.scaleX = overflowing.scaleY = 1e300;
    EXPECT_TRUE(doc->renderPage(0, overflowing).isNull());
}

TEST(PdfDocument, ACancelledFlagStopsRenderingAndExtraction)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    CancelFlag flag;
    EXPECT_FALSE(flag.isCancelled());
    PdfRenderOptions options;
    options.size = QSize(100, 100);
    // The options hold only a pointer, so the flag must live as long as they are in use.
    options.cancel = &flag;
    // A flag that is present but not set must change nothing.
    EXPECT_FALSE(doc->renderPage(0, options).isNull());
    EXPECT_TRUE(doc->textPage(0, &flag));
    // The options still point at this flag, so the same call that worked above now gives a null
    // image.
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_TRUE(doc->renderPage(0, options).isNull());
    EXPECT_FALSE(doc->textPage(0, &flag));
}

TEST(PdfDocument, OpensFilesAndReportsWhyOthersFail)
{
    const QByteArray sample = buildPdf(samplePdf());
    const QString good = writeTemp(u"good.pdf"_qs, sample);
    const QString fifo = tempPath(u"fifo.pdf"_qs);
    // Opening a pipe for reading normally waits until someone writes to it. The document must turn
    // it away without waiting, or this test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray random(4096, 0);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& c : random)
        c = char(generator.bounded(256));

    struct Case {
        QString name;
        QString path;
        PdfOpenStatus status;
    };
    // Two kinds of failure are kept apart: notFound for a path that is no regular file, be it
    // missing, a folder or a pipe, and damaged for a file that can be read but holds no usable
    // document.
    const Case cases[] = {
        {u"good"_qs, good, PdfOpenStatus::ok},
        {u"missing"_qs, tempPath(u"missing.pdf"_qs), PdfOpenStatus::notFound},
        {u"folder"_qs, tempPath(QString()), PdfOpenStatus::notFound},
        {u"pipe"_qs, fifo, PdfOpenStatus::notFound},
        {u"empty"_qs, writeTemp(u"empty.pdf"_qs, QByteArray()), PdfOpenStatus::damaged},
        {u"random"_qs, writeTemp(u"random.pdf"_qs, random), PdfOpenStatus::damaged},
        {u"text"_qs, writeTemp(u"text.pdf"_qs, "Just a note.\nNothing to see here.\n"), PdfOpenStatus::damaged},
        {u"header only"_qs, writeTemp(u"header.pdf"_qs, "%PDF-1.7\n%%EOF\n"), PdfOpenStatus::damaged},
    };
    for (const Case& c : cases) {
        PdfOpenResult result = PdfDocument::open(c.path);
        EXPECT_EQ(statusName(result.status), statusName(c.status)) << c.name.toStdString();
        // A document comes back exactly when the status is ok.
        EXPECT_EQ(bool(result.document), c.status == PdfOpenStatus::ok) << c.name.toStdString();
    }
    EXPECT_EQ(PdfDocument::open(good).document->pageCount(), 3);
}

TEST(PdfDocument, DamagedFilesNeverCrash)
{
    const QByteArray sample = buildPdf(samplePdf());
    QByteArray brokenXref = sample;
    brokenXref.replace("xref", "xxxx");
    QByteArray brokenTree = sample;
    // Both words have the same length, so the cross-reference offsets stay right and only the type
    // name is wrong.
    brokenTree.replace("/Type /Pages", "/Type /Pagez");
    struct Case {
        const char* name;
        QByteArray bytes;
        PdfOpenStatus status;
        int pages;
    };
    // The expected page count matters only where the status is ok; the loop moves on before
    // reading it for the others.
    const Case cases[] = {
        {"first half", sample.left(sample.size() / 2), PdfOpenStatus::damaged, 0},
        {"without the end", sample.left(sample.size() - 30), PdfOpenStatus::ok, 3},
        // A file whose cross-reference table is missing is repaired.
        {"broken table", brokenXref, PdfOpenStatus::ok, 3},
        // The root of the page tree is taken for one whatever its type.
        {"broken tree", brokenTree, PdfOpenStatus::ok, 3},
        {"header only", sample.left(200), PdfOpenStatus::damaged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfOpenResult result = PdfDocument::openData(c.bytes);
        EXPECT_EQ(statusName(result.status), statusName(c.status));
        // Must be an ASSERT, as the lines below use the document.
        ASSERT_EQ(bool(result.document), c.status == PdfOpenStatus::ok);
        if (!result.document)
            continue;
        EXPECT_EQ(result.document->pageCount(), c.pages);
        // Checks no values: it is enough that each call returns.
        touchEverything(*result.document);
        EXPECT_FALSE(result.document->renderPage(0, 0.25).isNull());
        // Even a repaired file gives one label entry per page.
        EXPECT_EQ(result.document->pageLabels().size(), std::size_t(c.pages));
    }
}

TEST(PdfDocument, EncryptedFilesNeedTheirPassword)
{
    if (!qpdfAvailable())
        GTEST_SKIP() << "qpdf is not installed";
    const QString plain = writeTemp(u"plain.pdf"_qs, buildPdf(samplePdf()));
    struct Variant {
        const char* name;
        QStringList encryption;
    };
    // The entries follow the two passwords on the qpdf command line: first the key length, then,
    // for 128 bits, whether AES or RC4 is used.
    const Variant variants[] = {
        {"aes256", {u"256"_qs}},
        {"aes128", {u"128"_qs, u"--use-aes=y"_qs}},
        {"rc4", {u"128"_qs, u"--use-aes=n"_qs}},
    };
    for (const Variant& v : variants) {
        const QString out = tempPath(QString::fromLatin1(v.name) + u".pdf"_qs);
        // qpdf counts RC4 as weak and may refuse it without the first flag. That flag stands ahead
        // of --encrypt because what lies between --encrypt and -- belongs to the encryption.
        ASSERT_TRUE(runQpdf(QStringList{u"--allow-weak-crypto"_qs, u"--encrypt"_qs, u"user-pw"_qs, u"owner-pw"_qs}
                            + v.encryption + QStringList{u"--"_qs, plain, out}));
        // Giving no password and giving a wrong one are told apart, so a caller can ask the first
        // time and report a mistake after that.
        EXPECT_EQ(statusName(PdfDocument::open(out).status), statusName(PdfOpenStatus::needsPassword)) << v.name;
        EXPECT_EQ(statusName(PdfDocument::open(out, u"nope"_qs).status), statusName(PdfOpenStatus::wrongPassword))
            << v.name;
        // Either password opens the file, and the title and text come out decrypted.
        for (const QString& password : {u"user-pw"_qs, u"owner-pw"_qs}) {
            PdfOpenResult opened = PdfDocument::open(out, password);
            ASSERT_TRUE(opened.document) << v.name;
            EXPECT_EQ(opened.document->pageCount(), 3);
            EXPECT_EQ(opened.document->title(), u"The Sample Book"_qs);
            EXPECT_EQ(opened.document->textPage(0)->text(), u"Hello World"_qs);
        }
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(statusName(PdfDocument::openData(file.readAll()).status), statusName(PdfOpenStatus::needsPassword));
    }

    // Only an owner password: opens without one.
    const QString ownerOnly = tempPath(u"owner-only.pdf"_qs);
    // The empty argument is the user password. Such a file is encrypted all the same, yet opens
    // when no password is passed.
    ASSERT_TRUE(runQpdf({u"--encrypt"_qs, QString(), u"owner-pw"_qs, u"256"_qs, u"--"_qs, plain, ownerOnly}));
    PdfOpenResult opened = PdfDocument::open(ownerOnly);
    ASSERT_TRUE(opened.document);
    EXPECT_EQ(opened.document->textPage(2)->text(), u"hello again, HELLO"_qs);
}

TEST(PdfDocument, ThreadsUseInstancesOfTheirOwn)
{
    const QString path = writeTemp(u"threads.pdf"_qs, buildPdf(samplePdf()));
    const QImage expected = PdfDocument::open(path).document->renderPage(1, 0.5);
    // Sized in advance so that each thread writes only its own element and nothing is moved in
    // memory while they run; no lock is needed.
    std::vector<QImage> images(4);
    std::vector<QString> texts(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is copied because the loop goes on changing it. The rest is taken by reference
        // and stays alive until the joins below.
        threads.emplace_back([&, t] {
            PdfOpenResult opened = PdfDocument::open(path);
            // Leaving early keeps this slot's image null, which the comparison after the joins
            // reports.
            if (!opened.document)
                return;
            // Repeated rounds make it likelier that the threads are inside the engine at the same
            // time.
            for (int round = 0; round < 5; ++round) {
                images[t] = opened.document->renderPage(1, 0.5);
                texts[t] = opened.document->textPage(2)->text();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(images[t], expected);
        EXPECT_EQ(texts[t], u"hello again, HELLO"_qs);
    }
}
