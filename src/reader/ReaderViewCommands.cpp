// What the user asks of the screen, apart from how it is built: zoom, page look, editor, menus.

#include "ReaderView.h"
#include "ReaderViewInternal.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Settings.h"
#include "reader/ReaderSidebarMenu.h"
#include "reader/surface/PageThemeSettings.h"
#include "reader/surface/ReaderItemEditor.h"
#include "workspace/WorkspaceViewModel.h"

namespace qf {

// The initial-layout flag and the factor reach the surface as a pair through readerInputs(), so
// both are set before updateNow() runs.
void ReaderView::setZoom(double zoom)
{
    m_usesInitialLayout = false;
    m_zoom = zoom;
    if (m_model)
        m_model->reader()->setZoom(zoom);
    updateNow();
}

void ReaderView::applyPageThemeChoice(PageThemeMode mode, std::optional<PagePalette> palette)
{
    Settings& settings = Settings::standard();
    // The stored follow-system value is an input of this decision, so it is read before any
    // setting is written.
    const auto write = ReaderScreenState::applyPageThemeChoice(mode, palette, PageThemeSettings::read(settings).followsSystem,
                                                               isDarkScheme());
    settings.setValue(PageThemeSettings::modeKey, write.mode);
    // Without a palette in the result, the stored one stays. The follow-system setting is likewise
    // only ever turned off here, never on.
    if (write.palette)
        settings.setValue(PageThemeSettings::paletteKey, *write.palette);
    if (write.stopFollowingSystem)
        settings.setValue(PageThemeSettings::followsSystemKey, false);
}

void ReaderView::presentSidebarMenu()
{
    if (m_model)
        m_presenter->showMenu(*m_model->reader(), *m_model, m_book, this);
}

void ReaderView::presentEditor(const ReaderItemEditorDraft& draft)
{
    if (m_editor) {
        // A second request for the item already being edited keeps the open editor and drops the
        // new draft, so text typed so far survives.
        if (m_editorDraft && m_editorDraft->id() == draft.id())
            return;
        // Closing a dialog emits finished. Cutting the connection first keeps the handler below
        // from running for the replaced editor, which is why its deletion is requested here.
        m_editor->disconnect(this);
        m_editor->close();
        m_editor->deleteLater();
    }
    m_editorDraft = draft;
    auto* editor = new ReaderItemEditor(draft, this);
    editor->setWindowModality(Qt::WindowModal);
    editor->onSave = [this](const ReaderItemEditorDraft& d) { saveEditorDraft(d); };
    editor->onDelete = [this](const ReaderItemEditorDraft& d) { deleteEditorDraft(d); };
    connect(editor, &QDialog::finished, this, [this, editor] {
        // Only the current editor may clear the members; a late signal from another one must not
        // wipe its successor's draft.
        if (m_editor == editor) {
            m_editorDraft.reset();
            m_editor = nullptr;
        }
        editor->deleteLater();
    });
    m_editor = editor;
    editor->open();
}

void ReaderView::saveEditorDraft(const ReaderItemEditorDraft& draft)
{
    if (!m_model)
        return;
    if (const ReaderAnnotation* a = draft.annotationRecord()) {
        if (draft.isNew()) {
            m_model->addAnnotation(*a);
        } else {
            // An existing annotation is changed in two steps, style and then note, both taken from
            // the draft's record.
            m_model->updateAnnotationStyle(*a, a->kind, a->color);
            m_model->updateAnnotationNote(*a, a->note);
        }
    } else if (const PageBookmark* b = draft.bookmarkRecord()) {
        // Bookmarks are addressed by book and page, so a new and an edited one take the same call.
        m_model->saveBookmark(b->bookID, b->pageIndex, b->note);
    }
}

void ReaderView::deleteEditorDraft(const ReaderItemEditorDraft& draft)
{
    if (!m_model)
        return;
    if (const ReaderAnnotation* a = draft.annotationRecord())
        m_model->deleteAnnotation(*a);
    else if (const PageBookmark* b = draft.bookmarkRecord())
        m_model->removeBookmark(b->bookID, b->pageIndex);
}

void ReaderView::handleDisplayMode(const QVariant& object)
{
    const auto mode = NotificationCenter::objectAs<ReaderDisplayMode>(object);
    if (!mode || !m_model)
        return;
    // The open reader changes first; the workspace model is then told the mode together with the
    // book.
    m_model->reader()->setDisplayMode(*mode);
    m_model->setDisplayMode(*mode, m_book);
}

void ReaderView::handleMenuCommand(const QVariant& object)
{
    // The exact type check must precede the cast below, which reinterprets the variant's raw
    // storage. The resulting pointer borrows from the argument and must not outlive this call.
    if (!m_model || !object.isValid() || object.metaType() != QMetaType::fromType<ReaderMenuCommand>())
        return;
    const auto* command = static_cast<const ReaderMenuCommand*>(object.constData());
    switch (command->kind()) {
    case ReaderMenuCommand::Kind::zoomOut:
        // Steps start from m_zoom, which the surface's onInitialZoom report also writes, so the
        // first step continues from the zoom the layout arrived at.
        setZoom(ReaderScreenState::zoomedOut(m_zoom));
        break;
    case ReaderMenuCommand::Kind::actualSize:
        setZoom(ReaderScreenState::actualSizeZoom);
        break;
    case ReaderMenuCommand::Kind::zoomIn:
        setZoom(ReaderScreenState::zoomedIn(m_zoom));
        break;
    case ReaderMenuCommand::Kind::editCurrentPageBookmark:
        // The saved position: it follows the pages after the quiet period of position reports.
        presentEditor(ReaderScreenState::currentPageBookmarkDraft(m_book.id, currentReadingState().pageIndex,
                                                                  bookmarksOf(*m_model, m_book.id)));
        break;
    case ReaderMenuCommand::Kind::markSelection:
        m_model->reader()->requestMarkup(command->markupKind(), command->markupColor());
        break;
    }
}

}  // namespace qf
