/*
 * Runs TextPage::find on one page after another and gathers the matches with their page index,
 * passing over pages that give no text.
 */
#include "PdfTextSearch.h"

#include "PdfDocument.h"

namespace qf {

std::vector<PdfMatch> findInDocument(const PdfDocument& document, const QString& query,
                                     const std::function<void(const PdfMatch&)>& onMatch, CancelFlag* cancel)
{
    std::vector<PdfMatch> matches;
    if (query.isEmpty())
        return matches;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (cancel && cancel->isCancelled())
            break;
        const auto text = document.textPage(page, cancel);
        if (!text)
            continue;
        for (TextSelection& selection : text->find(query)) {
            matches.push_back({page, std::move(selection)});
            if (onMatch)
                onMatch(matches.back());
        }
    }
    return matches;
}

}  // namespace qf
