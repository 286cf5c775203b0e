/*
 * Checks the widgets for editing a note or bookmark, the growing note field, the password notice
 * and the search field. An editor takes a draft, shows it, and hands an edited draft to onSave or
 * onDelete; cancelling calls neither. The tests catch those callbacks in local variables and drive
 * the widgets by key and mouse. Search field tests share a ManualScheduler, so work put off to the
 * next turn runs only when they ask for it. The last test renders the widgets in light and dark
 * palettes and audits their contrast.
 */
#include "ManualScheduler.h"

#include "platform/ui/QuirefoldStyle.h"
#include "reader/surface/PDFSearchField.h"
#include "reader/surface/ReaderAnnotationStyle.h"
#include "reader/surface/ReaderItemEditor.h"

#include "support/ContrastAudit.h"
#include "support/PaletteTestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

using Kind = ReaderAnnotationKind;
using Color = ReaderAnnotationColor;

// Ids are random on every call, so two annotations made with the same arguments are not equal. A
// test that compares records has to keep one and copy it.
ReaderAnnotation annotation(Kind kind, Color color, std::optional<QString> text = u"Quoted words"_qs)
{
    return {Uuid::random(), Uuid::random(), 4, kind, color, {{1, 2, 3, 4}}, text, u"old"_qs, 10, 20};
}

// Pages count from zero: bookmark(0) is shown as "Page 1".
PageBookmark bookmark(std::int64_t page)
{
    return {Uuid::random(), Uuid::random(), page, std::nullopt, u"note"_qs, 10};
}

}  // namespace

TEST(ReaderItemEditor, TitlesAndButtonsFollowTheDraft)
{
    struct Case {
        ReaderItemEditorDraft draft;
        QString title;
        bool hasDelete;
        QString save;
    };
    // The flag for a new draft decides the title, the save label and whether a delete button
    // exists. The kind does not: an underline is also titled "Edit Highlight".
    const Case cases[] = {
        {ReaderItemEditorDraft::annotation(annotation(Kind::highlight, Color::yellow), true), u"Add Highlight"_qs,
         false, u"Add"_qs},
        {ReaderItemEditorDraft::annotation(annotation(Kind::underline, Color::red), false), u"Edit Highlight"_qs,
         true, u"Done"_qs},
        {ReaderItemEditorDraft::bookmark(bookmark(0), true), u"Add Bookmark"_qs, false, u"Add"_qs},
        {ReaderItemEditorDraft::bookmark(bookmark(0), false), u"Edit Bookmark"_qs, true, u"Done"_qs},
    };
    for (const Case& c : cases) {
        ReaderItemEditor editor(c.draft);
        EXPECT_EQ(editor.titleLabel()->text(), c.title);
        // For a new draft deleteButton() is null, so callers must test it before use.
        EXPECT_EQ(editor.deleteButton() != nullptr, c.hasDelete);
        EXPECT_EQ(editor.saveButton()->text(), c.save);
        EXPECT_TRUE(editor.saveButton()->isDefault());
        EXPECT_EQ(editor.width(), 420);
    }
}

// Every editor, opened as a sheet, has the caret at the end of its note: letters and spaces
// typed go there (a highlight's editor had the keyboard on Add, where letters were lost and a
// space saved an empty note), and Return saves, as the default button.
TEST(ReaderItemEditor, OpensWithTheCaretInTheNoteAndReturnSaves)
{
    // A draft holds one kind of record, and the accessor for the other kind returns null.
    const auto noteOf = [](const ReaderItemEditorDraft& draft) {
        return draft.annotationRecord() ? draft.annotationRecord()->note : draft.bookmarkRecord()->note;
    };
    // The new drafts start with an empty note and the existing ones keep theirs, so the caret is
    // expected at 0, 3, 0 and 4 in turn.
    auto fresh = annotation(Kind::highlight, Color::yellow);
    fresh.note.clear();
    auto freshMark = bookmark(3);
    freshMark.note.clear();
    const ReaderItemEditorDraft drafts[] = {
        ReaderItemEditorDraft::annotation(fresh, true),
        ReaderItemEditorDraft::annotation(annotation(Kind::underline, Color::red), false),
        ReaderItemEditorDraft::bookmark(freshMark, true),
        ReaderItemEditorDraft::bookmark(bookmark(0), false),
    };
    for (const ReaderItemEditorDraft& draft : drafts) {
        SCOPED_TRACE(ReaderItemEditor::titleText(draft).toStdString());
        QWidget window;
        window.resize(600, 500);
        window.show();
        // Key input goes to the active window, so both the parent and then the editor must become
        // active before anything is typed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* editor = new ReaderItemEditor(draft, &window);
        std::optional<QString> saved;
        editor->onSave = [&](const ReaderItemEditorDraft& edited) { saved = noteOf(edited); };
        // open() returns at once, unlike exec(), which would block here until the dialog closed.
        editor->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        EXPECT_EQ(editor->focusWidget(), editor->noteField());
        EXPECT_EQ(editor->noteField()->textCursor().position(), noteOf(draft).size());
        // The text is sent to the editor and not to its note field, so it arrives there only if
        // the focus is right. The space in it would press a focused button.
        typeInto(editor, "a b");
        EXPECT_FALSE(saved.has_value());
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->noteField()->note(), noteOf(draft) + u"a b"_qs);
        // Sending Return through the window handle lets Qt route it to the focus widget, as with a
        // real key press.
        QTest::keyClick(editor->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(saved, noteOf(draft) + u"a b"_qs);
        EXPECT_FALSE(editor->isVisible());
    }
}

TEST(ReaderItemEditor, PreviewsTheSelectedTextOrThePage)
{
    ReaderItemEditor withText(ReaderItemEditorDraft::annotation(annotation(Kind::highlight, Color::blue), true));
    EXPECT_EQ(withText.previewLabel()->text(), u"Quoted words"_qs);
    ReaderItemEditor without(
        ReaderItemEditorDraft::annotation(annotation(Kind::highlight, Color::blue, std::nullopt), true));
    // An annotation may lack its quoted text, and the preview then falls back to a fixed phrase.
    EXPECT_EQ(without.previewLabel()->text(), u"Selected text"_qs);
    ReaderItemEditor page(ReaderItemEditorDraft::bookmark(bookmark(0), true));
    EXPECT_EQ(page.previewLabel()->text(), u"Page 1"_qs);
    // An underline previews in red whatever colour is passed; a highlight uses the colour given.
    EXPECT_EQ(ReaderItemEditor::previewColor(Kind::underline, Color::yellow), annotationColor(Color::red));
    EXPECT_EQ(ReaderItemEditor::previewColor(Kind::highlight, Color::purple), annotationColor(Color::purple));
}

TEST(ReaderItemEditor, StyleAndColourEditsReachTheSavedDraft)
{
    // A red underline switched to highlight keeps red until another colour is picked.
    ReaderItemEditor editor(ReaderItemEditorDraft::annotation(annotation(Kind::underline, Color::red), false));
    // isVisible() is false for children of a hidden window, so the colour row checks depend on
    // this call.
    editor.show();
    EXPECT_TRUE(editor.styleButton(Kind::underline)->isChecked());
    EXPECT_FALSE(editor.colorRow()->isVisible());
    std::vector<ReaderItemEditorDraft> saved;
    editor.onSave = [&](const ReaderItemEditorDraft& draft) { saved.push_back(draft); };
    QTest::mouseClick(editor.styleButton(Kind::highlight), Qt::LeftButton);
    EXPECT_TRUE(editor.colorRow()->isVisible());
    // Red is not among the picker's colours, so nothing is selected, and saving must leave the
    // stored red alone.
    EXPECT_EQ(editor.colorPicker()->currentIndex(), -1);
    // Ctrl+End puts the caret after "old", which makes the saved note "oldnew".
    QTest::keyClick(editor.noteField(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor.noteField(), u"new"_qs);
    QTest::keyClick(editor.noteField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1u);
    // This points into the vector's first element and stays valid only while no further draft is
    // added.
    const ReaderAnnotation* result = saved[0].annotationRecord();
    EXPECT_EQ(result->kind, Kind::highlight);
    EXPECT_EQ(result->color, Color::red);
    EXPECT_EQ(result->note, u"oldnew"_qs);
    EXPECT_FALSE(saved[0].isNew());
    EXPECT_FALSE(editor.isVisible());

    // A yellow highlight switched to strikethrough saves a red strike-out.
    const ReaderAnnotation yellow = annotation(Kind::highlight, Color::yellow);
    // Yellow is passed as the chosen colour on purpose: a strike-out must override it with red.
    // The spaces around the note must survive, as notes are not trimmed.
    const auto updated = ReaderItemEditor::updatedDraft(ReaderItemEditorDraft::annotation(yellow, true), u" note "_qs,
                                                        Kind::strikeOut, Color::yellow);
    // Starting from a copy keeps the random ids and the remaining fields, so the comparison shows
    // that only kind, color and note change.
    ReaderAnnotation expected = yellow;
    expected.kind = Kind::strikeOut;
    expected.color = Color::red;
    expected.note = u" note "_qs;
    EXPECT_EQ(updated, ReaderItemEditorDraft::annotation(expected, true));
}

TEST(ReaderItemEditor, DeleteHandsOverTheEditedDraftAndCancelReportsNothing)
{
    // Both editors use this one record, so the id of the deleted draft can be compared with it.
    const PageBookmark mark = bookmark(7);
    std::vector<ReaderItemEditorDraft> deleted;
    int saves = 0;
    {
        ReaderItemEditor editor(ReaderItemEditorDraft::bookmark(mark, false));
        editor.onDelete = [&](const ReaderItemEditorDraft& draft) { deleted.push_back(draft); };
        editor.onSave = [&](const ReaderItemEditorDraft&) { ++saves; };
        editor.show();
        editor.noteField()->setNote(u"edited"_qs);
        QTest::mouseClick(editor.deleteButton(), Qt::LeftButton);
        ASSERT_EQ(deleted.size(), 1u);
        // Delete passes on the text in the field at that moment, not the note the draft was opened
        // with.
        EXPECT_EQ(deleted[0].bookmarkRecord()->note, u"edited"_qs);
        EXPECT_EQ(deleted[0].id(), mark.id);
    }
    ReaderItemEditor editor(ReaderItemEditorDraft::bookmark(mark, false));
    editor.onSave = [&](const ReaderItemEditorDraft&) { ++saves; };
    // Both callbacks raise the same counter, so the final check for zero covers saving and
    // deleting, including an unwanted save during the delete above.
    editor.onDelete = [&](const ReaderItemEditorDraft&) { ++saves; };
    editor.show();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    // The dialog is only hidden after Escape, so the same editor can be shown again to try the
    // Cancel button.
    editor.show();
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 0);
}

TEST(ReaderNoteField, GrowsFromOneToFiveLines)
{
    ReaderNoteField field;
    // A fixed width keeps wrapping out of the line count, leaving just the line breaks in the
    // text.
    field.setFixedWidth(380);
    field.show();
    EXPECT_EQ(field.placeholderText(), u"Add a note\u2026"_qs);
    EXPECT_EQ(field.visibleLineCount(), 1);
    const int oneLine = field.height();
    field.setNote(u"1\n2\n3"_qs);
    EXPECT_EQ(field.visibleLineCount(), 3);
    field.setNote(u"1\n2\n3\n4\n5\n6\n7\n8"_qs);
    // Eight lines are set but the field stops growing at five.
    EXPECT_EQ(field.visibleLineCount(), 5);
    EXPECT_GT(field.height(), oneLine);
    std::vector<QString> notes;
    field.onNoteChange = [&](const QString& note) { notes.push_back(note); };
    field.setNote(QString());
    QTest::keyClicks(&field, u"ab"_qs);
    // Shift+Return adds a line break to the note, while plain Return saves in the editor.
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(notes.back(), u"ab\n"_qs);
}

// Typing into a note that is already there adds to its end: in the item editor, on a bookmark and
// on a highlight, and in a field whose note is replaced while it is shown (the highlights list's
// field, when the stored note changes elsewhere).
TEST(ReaderNoteField, TypingAfterAnExistingNoteAddsToItsEnd)
{
    ReaderItemEditor onBookmark(ReaderItemEditorDraft::bookmark(bookmark(2), false));
    ReaderItemEditor onHighlight(ReaderItemEditorDraft::annotation(annotation(Kind::highlight, Color::yellow), false));
    ReaderNoteField replaced;
    replaced.setNote(u"first"_qs);
    // Moving the caret to the start first makes the check meaningful: setNote itself has to bring
    // it to the end of the new text.
    QTest::keyClick(&replaced, Qt::Key_Home, Qt::ControlModifier);
    replaced.setNote(u"stored elsewhere"_qs);
    const std::pair<ReaderNoteField*, QString> fields[] = {
        {onBookmark.noteField(), u"note"_qs},
        {onHighlight.noteField(), u"old"_qs},
        {&replaced, u"stored elsewhere"_qs},
    };
    for (const auto& [field, note] : fields) {
        SCOPED_TRACE(note.toStdString());
        // The typing below adds to this text, so a wrong starting note ends the test here.
        ASSERT_EQ(field->note(), note);
        EXPECT_EQ(field->textCursor().position(), note.size());
        QTest::keyClicks(field, u" more"_qs);
        EXPECT_EQ(field->note(), note + u" more"_qs);
    }
}

TEST(PasswordRequiredView, ShowsTheNotice)
{
    PasswordRequiredView view;
    EXPECT_EQ(view.titleLabel()->text(), u"Password required"_qs);
    EXPECT_EQ(view.descriptionLabel()->text(),
              u"This PDF is protected. Quirefold does not collect or store passwords in v1."_qs);
    EXPECT_FALSE(view.iconLabel()->pixmap().isNull());
    // The icon has no accessible name, so assistive tools rely on the text labels for the message.
    EXPECT_TRUE(view.iconLabel()->accessibleName().isEmpty());
}

TEST(PDFSearchField, ReturnStepsAndTypingWritesAtOnce)
{
    // runNextTurns is not called in this test, so each change of text has to be reported without
    // waiting for a scheduled turn.
    auto scheduler = std::make_shared<ManualScheduler>();
    QWidget window;
    auto* field = new PDFSearchField(&window, scheduler);
    window.show();
    int next = 0;
    int previous = 0;
    std::vector<QString> texts;
    field->onNext = [&] { ++next; };
    field->onPrevious = [&] { ++previous; };
    field->onTextChange = [&](const QString& text) { texts.push_back(text); };
    EXPECT_EQ(field->placeholderText(), u"Search"_qs);
    QTest::keyClicks(field, u"ab"_qs);
    // Every key reports the whole text so far, not just the new letter.
    EXPECT_EQ(texts, (std::vector<QString>{u"a"_qs, u"ab"_qs}));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(field->text(), u"ab"_qs);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(texts.back(), QString());

    field->setText(u"outside"_qs);
    // Passing the request already honoured, or a null id if there was none, keeps this update
    // about the text and not about focus.
    field->update(QString(), field->honouredFocusRequest().value_or(Uuid()));
    EXPECT_TRUE(field->text().isEmpty()) << "clearing the binding from outside empties the field";
}

TEST(PDFSearchField, EachNewFocusRequestFocusesOnceAndFocusIsReportedOnTheNextTurn)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    QWidget window;
    auto* other = new QLineEdit(&window);
    // The field starts without a parent, so the first request reaches it before it belongs to any
    // window.
    auto* field = new PDFSearchField(nullptr, scheduler);
    std::vector<bool> focus;
    field->onFocusChange = [&](bool focused) { focus.push_back(focused); };

    // A request present before the field is in a shown window is consumed without focusing.
    const Uuid first = Uuid::random();
    field->update(QString(), first);
    EXPECT_EQ(field->honouredFocusRequest(), first);
    field->setParent(&window);
    field->move(0, 40);
    window.show();
    // hasFocus() is true only inside the active window, so the window is activated before focus is
    // compared.
    QApplication::setActiveWindow(&window);
    other->setFocus();
    // The id is the one already honoured, so repeating it must not take the focus from the other
    // field.
    field->update(QString(), first);
    EXPECT_FALSE(field->hasFocus());

    scheduler->runNextTurns();
    EXPECT_EQ(focus, std::vector<bool>{false}) << "an initial report when the field is shown";

    field->update(QString(), Uuid::random());
    EXPECT_TRUE(field->hasFocus());
    // Focus moves at once but its report waits: the count is still 1 until the scheduler runs the
    // next turn.
    EXPECT_EQ(focus.size(), 1u);
    scheduler->runNextTurns();
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
    other->setFocus();
    scheduler->runNextTurns();
    EXPECT_EQ(focus, (std::vector<bool>{false, true, false}));

    // A field made in a shown window (a book opened after Find was used) takes no focus for
    // the request standing then; the next request focuses it.
    auto* later = new PDFSearchField(&window, scheduler);
    later->show();
    // The first request a new field sees is only recorded, even in a shown window; the different
    // id after it is what moves the focus.
    later->update(QString(), Uuid::random());
    EXPECT_TRUE(other->hasFocus());
    later->update(QString(), Uuid::random());
    EXPECT_TRUE(later->hasFocus());
}

// In a dark window the editor's note field, preview and page line are dark-appearance colours,
// and they follow a change of appearance while the editor is open. The password notice's lock
// takes the text colour.
TEST(ReaderItemEditor, ReadableInTheWindowsAppearance)
{
    // The program's style, which draws the colour pop-up's current row.
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(new QuirefoldStyle);
    const auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(previousStyle); });
    for (bool darkFirst : {false, true}) {
        QWidget window;
        window.setPalette(darkFirst ? darkPalette() : QPalette());
        for (const ReaderItemEditorDraft& draft : {ReaderItemEditorDraft::bookmark(bookmark(0), false),
                                                   ReaderItemEditorDraft::annotation(annotation(Kind::highlight, Color::yellow), false)}) {
            ReaderItemEditor editor(draft, &window);
            editor.setWindowFlag(Qt::Window);
            editor.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
            // Each palette comes first once, so the colours are checked both when the editor opens
            // and after a switch to the opposite appearance.
            for (bool dark : {darkFirst, !darkFirst}) {
                SCOPED_TRACE(dark ? "dark" : "light");
                editor.setPalette(dark ? darkPalette() : QPalette());
                // Pending palette and repaint events must be handled before the audit, or it could
                // see the earlier colours.
                QCoreApplication::processEvents();
                ContrastAudit audit;
                audit.auditWindow(&editor, QStringLiteral("editor"));
                EXPECT_TRUE(audit.findings().empty()) << audit.report();
                const QImage field = editor.findChild<ReaderNoteField*>()->grab().toImage();
                // The sample is taken at the middle, three pixels above the bottom edge, to read
                // the field's background and not its text. Lightness runs from 0 to 255, and below
                // 100 counts as dark.
                EXPECT_EQ(QColor(field.pixel(field.width() / 2, field.height() - 3)).lightness() < 100, dark);
            }
        }
        PasswordRequiredView notice;
        notice.resize(400, 300);
        notice.show();
        for (bool dark : {darkFirst, !darkFirst}) {
            notice.setPalette(dark ? darkPalette() : QPalette());
            QCoreApplication::processEvents();
            ContrastAudit audit;
            audit.auditWindow(&notice, QStringLiteral("password notice"));
            // Without this an audit that found no icon would also report no findings and pass,
            // leaving the lock unchecked.
            EXPECT_GE(audit.checkedIcons(), 1);
            EXPECT_TRUE(audit.findings().empty()) << audit.report();
        }
    }
}
