#pragma once

#include "pdf/edited_pdf.h"

namespace pravel {

// Draws every visible form field and annotation that has an appearance into its page's content
// and removes it from the page, appearances being made first for form fields that lack them;
// the form (the catalog's AcroForm) goes with its fields. Annotations with no appearance (links)
// stay as they are.
void flatten(EditedPdf& pdf);

}  // namespace pravel
