/*
 * Trims the document's page labels in place, so each keeps its page's position and absent ones
 * stay absent.
 */
#include "PDFPageLabelService.h"

#include "PdfDocument.h"

namespace qf {

std::vector<std::optional<QString>> PDFPageLabelService::labels(const PdfDocument& document)
{
    std::vector<std::optional<QString>> labels = document.pageLabels();
    for (auto& label : labels) {
        if (label)
            *label = label->trimmed();
    }
    return labels;
}

}  // namespace qf
