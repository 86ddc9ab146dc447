#pragma once

#include <string>
#include <vector>

#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// The form of POST /forms/libreoffice/convert as Gotenberg 8 documents it, mapped onto the
// command line's options. Its defaults are that API's, not the command line's: a plain PDF,
// bookmarks exported, images as for print (quality 90, resolution kept).
//   pdfa                 PDF/A-1b | PDF/A-2b | PDF/A-3b        (-f PDFA | PDFA2 | PDFA3)
//   pdfua                true | false                          (-f PDFUA; with PDF/A-2b: PDFA2UA)
//   nativePageRanges     the office's page ranges, 1-3,5,7-       (--pages)
//   singlePageSheets     true | false                          (-C WHOLESPREADSHEETLAYOUT)
//   quality, reduceImageResolution, maxImageResolution
//                        90/false (-o Print), 80/true/300 (-o Screen), else --jpeg-quality
//                        and, reduced, --max-dpi
//   merge                true | false: one PDF of every file, in upload order
// and the settings table's Gotenberg fields (settings/setting_table.h), whose defaults are this
// API's where they differ from the office profile's. Every other documented field (a row not yet
// implemented) is accepted only with its documented default (an empty value always counts as
// not sent), so that a request is never half obeyed. Booleans take Go's forms
// (1 t T TRUE true True, 0 f F FALSE false False), as that API reads them.
class GotenbergForm {
  public:
    GotenbergForm();

    // Whether `name` is a documented field of the route (implemented or not).
    [[nodiscard]] static bool is_field(const std::string& name);

    // Takes one field; a refusal (refusal_of) whose reason is the answer's error text when it
    // cannot be obeyed (it names the field and the value), no failure when it was taken.
    [[nodiscard]] Failure apply(const std::string& name, const std::string& value);

    // After the last field, with the number of files: a refusal when the fields together cannot
    // be obeyed, no failure when settings() and merge() are settled.
    [[nodiscard]] Failure finish(std::size_t files);

    [[nodiscard]] const DocumentSettings& settings() const { return m_settings; }
    [[nodiscard]] bool merge() const { return m_merge; }

    // The request headers of the route that Pravel does not implement (the webhook ones): any
    // of them in a request gives 400.
    [[nodiscard]] static const std::vector<std::string>& refused_headers();

  private:
    void settle_images();

    DocumentSettings m_settings;
    std::string m_pdfa;
    bool m_pdfua = false;
    bool m_merge = false;
    int m_quality = 90;
    bool m_reduce_resolution = false;
    int m_max_resolution = 300;
};

}  // namespace pravel
