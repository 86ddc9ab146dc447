#include "pdf/pdf_flatten.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace pravel {

void flatten(EditedPdf& pdf) {
    QPDFAcroFormDocumentHelper form(pdf.pdf());
    // A field whose value changed without a new appearance would be drawn with its old one.
    form.generateAppearancesIfNeeded();
    QPDFPageDocumentHelper(pdf.pdf()).flattenAnnotations(0, an_invisible | an_hidden);
}

}  // namespace pravel
