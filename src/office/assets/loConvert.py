# Converts one document to PDF inside a headless office.
#
# Pravel installs this script as user/Scripts/python/loConvert.py in its private office profile and
# starts the office with the macro URL
#   vnd.sun.star.script:loConvert.py$LoConvert?language=Python&location=user
# The job comes as a JSON file named by the environment variable ZELVAR_LIBREOFFICE_PAYLOAD. Pravel
# judges the outcome by the PDF it finds afterwards; to tell the user why there is none, the macro
# also leaves one word in a result file beside the PDF (the PDF's path with ".result" instead of
# ".pdf"): "exported", or the cause ("password", "wrong-password" (none of the passwords given
# opens it), "unreadable", "plain-text", "no-pages", "no-space" (the PDF could not be written),
# "no-page-setup" (the page setup asked for does not apply to the kind of document),
# "export-failed"). Before the export it lists
# the font families the document sets its text in beside the PDF (".fonts" instead of ".pdf", one
# a line), which Pravel checks against the fonts installed. A payload's "password_file" names a
# file (a JSON list) of passwords to try on a document that does not load without one; no line
# here shows a password or where it lies. Every line here goes to the office's standard error,
# which it shares with Pravel.
#
# A payload may instead hold a list of jobs ({"jobs": [PATH, ...]}, each PATH a payload file of the
# single kind): they are converted one after the other in this one office start. For each job the
# macro's lines go to PATH with ".json" replaced by ".log", and one word, "exported" or the cause
# of the failure, to PATH with ".result" in its place once the job is over; Pravel watches for it
# to know that the next job has begun. After a failed job the rest is left undone, so that Pravel
# converts it in a fresh office.
#
# A payload may also name a job source ({"job_source": PATH}, PATH a FIFO): the macro reads payload
# paths from it, one a line, and converts each as a job of a list (its ".log" and ".result" beside
# it), until the FIFO's end. An office so started stays up while jobs come; every job is done,
# whatever became of the one before: the program that writes the paths decides when the office
# has done enough and then closes the FIFO.
#
# Run as a plain program (with the office's Python), the script bootstraps an office of its own
# through officehelper and converts the payload once.

import json
import math
import os
import re
import sys

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.task import XInteractionHandler

here = "        loConvert.py"

PDF_EXPORT_SETTINGS = "/org.openoffice.Office.Common/Filter/PDF/Export"
CSV_FILTER = "Text - txt - csv (StarCalc)"
CSV_IMPORT_KEY = "CSV_IMPORT="
TEXT_FILTER = "Text (encoded)"
INET_SETTINGS = "/org.openoffice.Inet/Settings"
# Where the office's fetches go instead of the addresses a document names: nothing listens on
# port 1 of the loopback interface, so every fetch fails at once and nothing leaves the machine.
DEAD_END_PROXY = "127.0.0.1"
DEAD_END_PORT = 1
# Load property values (com.sun.star.document.MacroExecMode.NEVER_EXECUTE and
# com.sun.star.document.UpdateDocMode.NO_UPDATE).
NEVER_EXECUTE = 0
NO_UPDATE = 0
# How much of a CSV is looked at to tell its separator.
SEPARATOR_SAMPLE_LINES = 10
UTF8_BOM = b"\xef\xbb\xbf"
BIG_PAGE_SIZE = 300000  # hundredths of a millimetre: 3 m
RESULT_EXTENSION = ".result"
# Every word a result file may hold: the job's PDF was written, or the cause it was not.
RESULT_WORDS = ("exported", "password", "wrong-password", "unreadable", "plain-text", "no-pages",
                "no-space", "no-page-setup", "export-failed")
# The job's own lines while it is converted as one of a list: its payload's path with this
# extension in place of ".json".
LOG_EXTENSION = ".log"
# Formats whose files are ZIP packages or OLE2 compound files: read with a plain-text import,
# such a file is not the document its name promises.
PACKAGED_EXTENSIONS = (".docx", ".docm", ".dotx", ".xlsx", ".xlsm", ".pptx", ".pptm", ".odt",
                       ".ods", ".odp", ".odg", ".ott", ".ots", ".otp", ".otg", ".doc", ".xls",
                       ".ppt")


# Where diag() writes: standard error, or the log file of the job of a list being converted.
_diag_stream = None


def diag(*items):
    stream = _diag_stream if _diag_stream is not None else sys.stderr
    stream.write(here + "".join(" " + str(item) for item in items) + "\n")
    stream.flush()


class ScriptContext:
    """Stands in for the office's script context when the script runs on its own."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.desktop = ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", ctx)

    def getComponentContext(self):
        return self.ctx

    def getDesktop(self):
        return self.desktop

    def getDocument(self):
        return self.desktop.getCurrentComponent()


_script_context = None


def getScriptcontext():
    # Made when a conversion first needs it rather than on import: run on its own, the script
    # would otherwise start an office just to be imported (the unit tests of its helpers import
    # it with no office).
    global _script_context
    if _script_context is None:
        try:
            _script_context = XSCRIPTCONTEXT  # noqa: F821 (set by the office's macro runtime)
        except NameError:
            import officehelper

            _script_context = ScriptContext(officehelper.bootstrap())
    return _script_context


def _make_property_value(name, value):
    prop = PropertyValue()
    prop.Name = name
    prop.Value = value
    return prop


def _to_url(path):
    # Relative paths resolve against the working directory the office inherited from Pravel.
    return uno.systemPathToFileUrl(os.path.normpath(os.path.abspath(path)))


def _stored_pdf_export_settings(ctx):
    # The PDF export ignores the profile's stored settings once FilterData is passed, so the
    # stored ones are read here and passed along.
    try:
        provider = ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.configuration.ConfigurationProvider", ctx)
        node = provider.createInstanceWithArguments(
            "com.sun.star.configuration.ConfigurationAccess",
            (_make_property_value("nodepath", PDF_EXPORT_SETTINGS),))
        return [(name, node.getByName(name)) for name in node.getElementNames()]
    except Exception:
        return []


# The export settings of each level that Pravel names in the payload's pdf_level. The export
# reads the version only as an integer: 2 is PDF/A-2b, 3 PDF/A-3b, 0 plain PDF. An accessible
# file is tagged and shows its title rather than its file name in the window title.
ACCESSIBLE_SETTINGS = {
    "PDFUACompliance": True,
    "UseTaggedPDF": True,
    "DisplayPDFDocumentTitle": True,
}
PDF_LEVEL_SETTINGS = {
    "PDFA2": {"SelectPdfVersion": 2},
    "PDFA3": {"SelectPdfVersion": 3},
    "PDFUA": dict(ACCESSIBLE_SETTINGS, SelectPdfVersion=0),
    "PDFA2UA": dict(ACCESSIBLE_SETTINGS, SelectPdfVersion=2),
}
ACCESSIBLE_LEVELS = ("PDFUA", "PDFA2UA")
# The payload's document properties and the document's own names for them.
DOCUMENT_PROPERTIES = (("title", "Title"), ("author", "Author"), ("subject", "Subject"),
                       ("keywords", "Keywords"))


def _give_title_for_accessibility(document, sourcePath):
    # An accessible file needs a title, and the export writes none when the document has none:
    # the file name stands in. Only the loaded copy changes; the document is never stored.
    try:
        properties = document.getDocumentProperties()
        if not properties.Title.strip():
            properties.Title = os.path.splitext(os.path.basename(sourcePath))[0]
    except Exception:
        pass


def _set_document_properties(document, wanted):
    """Gives the loaded copy (never stored) the properties the job names; the others stay as the
    document has them. A property the document cannot take is left as it is: the PDF is checked
    afterwards, and what the export did not write is written there."""
    try:
        properties = document.getDocumentProperties()
    except Exception:
        return
    for key, attribute in DOCUMENT_PROPERTIES:
        value = wanted.get(key)
        if not isinstance(value, str):
            continue
        try:
            if key == "keywords":
                setattr(properties, attribute, tuple(_keyword_list(value)))
            else:
                setattr(properties, attribute, value)
        except Exception:
            pass


def _keyword_list(text):
    return [word.strip() for word in text.split(",") if word.strip()]


def _pdf_level_settings(pdfa, pdfLevel):
    if pdfLevel in PDF_LEVEL_SETTINGS:
        return PDF_LEVEL_SETTINGS[pdfLevel]
    # 1 is PDF/A-1b, 0 plain PDF.
    return {"SelectPdfVersion": 1 if pdfa else 0}


def _build_pdf_filter_data(ctx, pdfa, pdfLevel, pageRangeStr, optimizeForPrint,
                           singlePageSheets, given=None):
    settings = dict(_stored_pdf_export_settings(ctx))
    settings.update(_pdf_level_settings(pdfa, pdfLevel))
    settings["UseLosslessCompression"] = False
    settings["Quality"] = 90 if optimizeForPrint else 80
    settings["ReduceImageResolution"] = not optimizeForPrint
    settings["MaxImageResolution"] = 300
    settings["SinglePageSheets"] = singlePageSheets
    if pageRangeStr:
        settings["PageRange"] = pageRangeStr
    # The export properties the payload names (its export_filter's filter_data), each as given:
    # a setting that is one of the office's own properties needs no code here.
    settings.update(given or {})
    return [_make_property_value(name, value) for name, value in settings.items()]


# Paper the page setup knows by name: (width, height) upright, in hundredths of a millimetre,
# the unit of the office's page sizes.
PAPER_SIZES = {"A3": (29700, 42000), "A4": (21000, 29700), "A5": (14800, 21000),
               "LETTER": (21590, 27940), "LEGAL": (21590, 35560)}
PAPER_DIMENSIONS = re.compile(r"(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)(mm|in)")
HUNDREDTHS_OF_MM = {"mm": 100, "in": 2540}
# The office prints a sheet at no less than this scale, however many pages it is asked to fit.
SMALLEST_SCALE = 0.10
PAGE_SETUP_NAME = "    PageSetup"
# The members of a payload's page setup, each only when asked for: the paper, a flag for each
# orientation, and the page counts a sheet is fitted to.
PAGE_SETUP_KEYS = ("paper", "landscape", "portrait", "fit_width", "fit_pages")


class PageSetupRefused(Exception):
    """The page setup asked for does not apply to the loaded document."""


def _paper_size(paper):
    """(width, height) in hundredths of a millimetre of a paper name (any letter case) or of
    WIDTHxHEIGHT in mm or in ("210x297mm", "8.5x11in"); None for anything else."""
    if paper.upper() in PAPER_SIZES:
        return PAPER_SIZES[paper.upper()]
    match = PAPER_DIMENSIONS.fullmatch(paper.lower())
    if match is None:
        return None
    unit = HUNDREDTHS_OF_MM[match.group(3)]
    width, height = (round(float(match.group(i)) * unit) for i in (1, 2))
    return (width, height) if width > 0 and height > 0 else None


def _oriented(size, orientation):
    """`size` turned so that the longer side runs across ("landscape") or down ("portrait");
    as it is for any other word."""
    small, large = sorted(size)
    if orientation == "landscape":
        return (large, small)
    if orientation == "portrait":
        return (small, large)
    return tuple(size)


def _page_size_for(current, setup):
    """The size a page of size `current` gets from `setup`: its paper, turned as the page was
    unless an orientation is asked for, or the page itself turned."""
    size = tuple(current)
    if setup.get("paper"):
        size = _paper_size(setup["paper"])
        if size is None:
            raise ValueError("unknown paper " + repr(setup["paper"]))
        size = _oriented(size, "landscape" if current[0] > current[1] else "portrait")
    return _oriented(size, setup.get("orientation", ""))


def _pages_wide(contentWidth, printableWidth, pagesWide):
    """How many pages wide content `contentWidth` across comes out when fitted to `pagesWide`
    pages that print `printableWidth`: as asked, unless that would take a scale below the
    office's floor, at which the content is printed instead."""
    if contentWidth <= 0 or printableWidth <= 0:
        return pagesWide
    if pagesWide * printableWidth >= contentWidth * SMALLEST_SCALE:
        return pagesWide
    return math.ceil(contentWidth * SMALLEST_SCALE / printableWidth)


def _kind_of(document):
    # A presentation is also a drawing document: it is asked first.
    for kind, service in (("presentation", "com.sun.star.presentation.PresentationDocument"),
                          ("sheet", "com.sun.star.sheet.SpreadsheetDocument"),
                          ("text", "com.sun.star.text.GenericTextDocument"),
                          ("drawing", "com.sun.star.drawing.GenericDrawingDocument")):
        try:
            if document.supportsService(service):
                return kind
        except Exception:
            pass
    return "other"


def _resize(page, setup, landscapeProperty):
    """Gives a page style or a drawing's page the size the setup asks for."""
    width, height = _page_size_for((page.getPropertyValue("Width"),
                                    page.getPropertyValue("Height")), setup)
    if landscapeProperty:
        page.setPropertyValue(landscapeProperty, width > height)
    page.setPropertyValue("Width", width)
    page.setPropertyValue("Height", height)


def _fit(style, setup):
    # The three scalings exclude each other: setting one ends the others.
    if "fit_pages" in setup:
        style.setPropertyValue("ScaleToPages", setup["fit_pages"])
    elif "fit_width" in setup:
        style.setPropertyValue("ScaleToPagesX", setup["fit_width"])
        style.setPropertyValue("ScaleToPagesY", 0)


def _sheet_width(sheet):
    """The width of what a sheet prints (its widest print range, or its used area), in
    hundredths of a millimetre."""
    ranges = [sheet.getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow)
              for a in sheet.getPrintAreas()]
    if not ranges:
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.getRangeAddress()
        ranges = [sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow)]
    return max(r.getPropertyValue("Size").Width for r in ranges)


def _report_floor(document, sheet, style, setup):
    # The office says nothing when it stops at its floor; the line tells the user the sheet
    # came out larger than asked.
    name = sheet.getName()
    if "fit_pages" in setup:
        pages = document.getRendererCount(sheet, ())
        if pages > setup["fit_pages"]:
            diag(PAGE_SETUP_NAME, "sheet '%s' needs %d pages at the smallest scale (10 %%),"
                 " not %d" % (name, pages, setup["fit_pages"]))
        return
    printable = (style.getPropertyValue("Width") - style.getPropertyValue("LeftMargin")
                 - style.getPropertyValue("RightMargin"))
    wide = _pages_wide(_sheet_width(sheet), printable, setup["fit_width"])
    if wide > setup["fit_width"]:
        diag(PAGE_SETUP_NAME, "sheet '%s' is %d pages wide at the smallest scale (10 %%), not %d"
             % (name, wide, setup["fit_width"]))


def _set_up_sheets(document, setup):
    styles = document.getStyleFamilies().getByName("PageStyles")
    sheets = document.getSheets()
    done = set()
    for i in range(sheets.getCount()):
        sheet = sheets.getByIndex(i)
        style = styles.getByName(sheet.getPropertyValue("PageStyle"))
        if style.getName() not in done:
            done.add(style.getName())
            if "paper" in setup or "orientation" in setup:
                _resize(style, setup, "IsLandscape")
            _fit(style, setup)
    if "fit_pages" in setup or "fit_width" in setup:
        for i in range(sheets.getCount()):
            sheet = sheets.getByIndex(i)
            _report_floor(document, sheet, styles.getByName(sheet.getPropertyValue("PageStyle")),
                          setup)


def _set_up_text(document, setup):
    styles = document.getStyleFamilies().getByName("PageStyles")
    for name in styles.getElementNames():
        _resize(styles.getByName(name), setup, "IsLandscape")


def _set_up_drawing(document, setup):
    for pages in (document.getDrawPages(), document.getMasterPages()):
        for i in range(pages.getCount()):
            _resize(pages.getByIndex(i), setup, "")


def _refusal(kind, fitting):
    """Why a page setup does not apply to a document of `kind`; empty when it does."""
    if kind == "presentation":
        return "a presentation's slides keep their size: no page setup applies to them"
    if kind == "other":
        return "no page setup applies to a document of this kind"
    if fitting and kind != "sheet":
        return "fitting to pages applies to spreadsheets only"
    return ""


def _set_up_pages(document, setup):
    """Applies the payload's page setup to the loaded copy: paper and orientation to every page
    style (of a text document or a spreadsheet) or every page (of a drawing), and for a
    spreadsheet the fitting of each sheet. PageSetupRefused where it does not apply."""
    kind = _kind_of(document)
    refusal = _refusal(kind, "fit_pages" in setup or "fit_width" in setup)
    if refusal:
        raise PageSetupRefused(refusal)
    if kind == "sheet":
        _set_up_sheets(document, setup)
    elif kind == "text":
        _set_up_text(document, setup)
    else:
        _set_up_drawing(document, setup)


class _PasswordRequestRecorder(unohelper.Base, XInteractionHandler):
    """Refuses every question a load asks and notes whether one of them was for a password.

    A password request is known by its continuation that takes a password: the request object
    itself (a DocumentPasswordRequest2 or DocumentMSPasswordRequest2) does not reach Python
    intact in this office version.
    """

    def __init__(self):
        self.password_requested = False

    def handle(self, request):
        try:
            chosen = None
            for continuation in request.getContinuations():
                if continuation.queryInterface(PASSWORD_CONTINUATION) is not None:
                    self.password_requested = True
                elif continuation.queryInterface(ABORT_CONTINUATION) is not None:
                    chosen = continuation
            if chosen is not None:
                chosen.select()
        except Exception:
            pass


PASSWORD_CONTINUATION = uno.getTypeByName("com.sun.star.task.XInteractionPassword")
ABORT_CONTINUATION = uno.getTypeByName("com.sun.star.task.XInteractionAbort")


def _load_failure_cause(desktop, sourceUrl, loadProps):
    # Runs only after the ordinary load failed, so that a document that loads is loaded exactly
    # as before (no handler answers its questions). The second attempt only asks why.
    recorder = _PasswordRequestRecorder()
    try:
        document = desktop.loadComponentFromURL(
            sourceUrl, "_blank", 0,
            tuple(loadProps) + (_make_property_value("InteractionHandler", recorder),))
        if document is not None:
            document.dispose()
    except Exception:
        pass
    return "password" if recorder.password_requested else "unreadable"


def _first_pages(pageRangeStr):
    """The first page of each item of a page range list in the office's syntax (N, N-M, N-,
    -M, separated by "," or ";"); raises ValueError on anything else."""
    firsts = []
    for item in re.split("[,;]", pageRangeStr):
        first, dash, last = (part.strip() for part in item.partition("-"))
        if not dash:
            firsts.append(int(first))
        else:
            firsts.append(min(int(first or 1), int(last)) if last else int(first or 1))
    return firsts


def _selects_no_page(document, pageRangeStr, singlePageSheets):
    # The export fails when the range lies wholly beyond the document's last page.
    try:
        count = document.getRendererCount(
            document, (_make_property_value("SinglePageSheets", singlePageSheets),))
        return min(_first_pages(pageRangeStr)) > count
    except Exception:
        return False


def _write_result(targetPath, word):
    # After a conversion that raised, nothing more may fail: the word is then simply missing.
    try:
        _write_word(os.path.splitext(targetPath)[0] + RESULT_EXTENSION, word)
    except Exception:
        pass


def _set_page_size_big(document, styleName):
    try:
        style = document.getStyleFamilies().getByName("PageStyles").getByName(styleName)
        style.setPropertyValue("Width", BIG_PAGE_SIZE)
        style.setPropertyValue("Height", BIG_PAGE_SIZE)
    except Exception:
        pass


def _keep_off_network(ctx):
    # Documents from untrusted sources may link images, sections or frames to any address; the
    # office fetches them while it loads and lays out, which lets a document make this machine
    # request whatever it names. Routing every protocol to a proxy that does not exist stops
    # those fetches and leaves links to local files working. The values are set through the
    # running office's configuration, so they also hold in a profile made before they existed.
    provider = ctx.ServiceManager.createInstanceWithContext(
        "com.sun.star.configuration.ConfigurationProvider", ctx)
    node = provider.createInstanceWithArguments(
        "com.sun.star.configuration.ConfigurationUpdateAccess",
        (_make_property_value("nodepath", INET_SETTINGS),))
    node.setPropertyValue("ooInetProxyType", 1)
    for scheme in ("HTTP", "HTTPS", "FTP"):
        node.setPropertyValue("ooInet" + scheme + "ProxyName", DEAD_END_PROXY)
        node.setPropertyValue("ooInet" + scheme + "ProxyPort", DEAD_END_PORT)
    node.setPropertyValue("ooInetNoProxy", "")
    node.commitChanges()


def _load_properties(filterName, filterOptions):
    # ReadOnly: a converter only reads, and a load that may write takes the office's lock file
    # beside the document; a lock held by another office, a stale one, or one whose name would
    # be too long aborts such a load. Macros in a document never run, and links to other files
    # keep the content stored with them.
    props = [
        _make_property_value("Hidden", True),
        _make_property_value("ReadOnly", True),
        _make_property_value("MacroExecutionMode", NEVER_EXECUTE),
        _make_property_value("UpdateDocMode", NO_UPDATE),
    ]
    if filterName:
        props.append(_make_property_value("FilterName", filterName))
        props.append(_make_property_value("FilterOptions", filterOptions))
    return props


def _utf8_text(path):
    # True for a file that starts with a UTF-8 byte-order mark, or whose bytes are valid UTF-8
    # and not all ASCII: the office would read it as Windows-1252 and garble every non-ASCII
    # letter. Plain ASCII reads the same either way and is left to the office.
    import codecs

    decoder = codecs.getincrementaldecoder("utf-8")()
    nonAscii = False
    try:
        with open(path, "rb") as f:
            first = True
            while True:
                chunk = f.read(1 << 20)
                if first and chunk.startswith(UTF8_BOM):
                    return True
                first = False
                if not chunk:
                    decoder.decode(b"", final=True)
                    return nonAscii
                decoder.decode(chunk)
                nonAscii = nonAscii or not chunk.isascii()
    except (OSError, UnicodeDecodeError):
        return False


def _unquoted_counts(line, candidates):
    counts = dict.fromkeys(candidates, 0)
    quoted = False
    for char in line:
        if char == '"':
            quoted = not quoted
        elif not quoted and char in counts:
            counts[char] += 1
    return counts


def _csv_separator(path):
    # The candidate found most often on every one of the first lines (outside quotes); a comma
    # when none is.
    candidates = (",", ";", "\t")
    lines = []
    with open(path, encoding="utf-8-sig", errors="replace", newline="") as f:
        for line in f:
            if line.strip():
                lines.append(line)
            if len(lines) >= SEPARATOR_SAMPLE_LINES:
                break
    best, bestScore = ",", (0, 0)
    for candidate in candidates:
        counts = [_unquoted_counts(line, candidates)[candidate] for line in lines]
        score = (min(counts, default=0), sum(counts))
        if score > bestScore:
            best, bestScore = candidate, score
    return best


def _detected_import(sourcePath):
    # The filter and its options for a UTF-8 .csv or .txt, or ("", "") to let the office choose.
    lower = sourcePath.lower()
    if not (lower.endswith(".csv") or lower.endswith(".txt")) or not _utf8_text(sourcePath):
        return "", ""
    if lower.endswith(".txt"):
        return TEXT_FILTER, "UTF8"
    # Separator, double quote as text delimiter, character set 76 (UTF-8), from line 1.
    return CSV_FILTER, str(ord(_csv_separator(sourcePath))) + ",34,76,1"


def _read_as_plain_text(document, sourcePath):
    # The office falls back to its plain-text import for a file it recognises as nothing else;
    # the filter it used is among the loaded document's arguments.
    if not sourcePath.lower().endswith(PACKAGED_EXTENSIONS):
        return False
    try:
        for arg in document.getArgs():
            if arg.Name == "FilterName":
                return arg.Value.startswith("Text")
    except Exception:
        pass
    return False


def _pdfa1_note(document, pdfa):
    # PDF/A-1 has no transparency: the export turns slides and drawings that use it into
    # pictures, which loses their text and makes the file many times larger.
    if not pdfa:
        return
    try:
        drawing = document.supportsService("com.sun.star.drawing.GenericDrawingDocument")
    except Exception:
        drawing = False
    if drawing:
        diag("    ConvertDocument", "note: PDF/A-1 cannot hold transparency; slides and drawings"
             " that use it become pictures without text (-f PDFA2 keeps the text)")


def _update_toc(document):
    try:
        document.refresh()
    except Exception:
        pass
    try:
        if document.supportsService("com.sun.star.text.GenericTextDocument"):
            indexes = document.getDocumentIndexes()
            for i in range(indexes.getCount()):
                try:
                    indexes.getByIndex(i).update()
                except Exception:
                    pass
            try:
                document.refresh()
            except Exception:
                pass
    except Exception:
        pass


# Where the macro lists the fonts a document names, one family a line: the temporary PDF's path
# with this extension. Pravel checks them against the installed fonts.
FONTS_EXTENSION = ".fonts"
# Code points (first, last) of the scripts the office sets in a document's Asian and complex
# fonts; every other letter or digit is set in its Western font.
ASIAN_RANGES = ((0x1100, 0x11FF), (0x2E80, 0x2FDF), (0x3000, 0x31FF), (0x3200, 0x9FFF),
                (0xA960, 0xA97F), (0xAC00, 0xD7FF), (0xF900, 0xFAFF), (0xFE30, 0xFE4F),
                (0xFF00, 0xFFEF), (0x20000, 0x3FFFF))
COMPLEX_RANGES = ((0x0590, 0x08FF), (0x0900, 0x0DFF), (0x0E00, 0x0FFF), (0x1000, 0x109F),
                  (0x1780, 0x17FF), (0xFB1D, 0xFDFF), (0xFE70, 0xFEFF))
FONT_PROPERTIES = ("CharFontName", "CharFontNameAsian", "CharFontNameComplex")


def _range_class(ranges):
    return "".join("\\U%08x-\\U%08x" % (first, last) for first, last in ranges)


# Searched rather than walked character by character: a long text document holds hundreds of
# thousands of characters, and a Python loop over them would cost the office seconds.
ASIAN_TEXT = re.compile("[" + _range_class(ASIAN_RANGES) + "]")
COMPLEX_TEXT = re.compile("[" + _range_class(COMPLEX_RANGES) + "]")
# A letter or digit of neither of those scripts (\w without the underscore).
WESTERN_TEXT = re.compile(
    "[^\\W_" + _range_class(ASIAN_RANGES) + _range_class(COMPLEX_RANGES) + "]")


def _scripts_of(text):
    """Which of the fonts FONT_PROPERTIES names set `text`: a tuple of three booleans."""
    return (WESTERN_TEXT.search(text) is not None, ASIAN_TEXT.search(text) is not None,
            COMPLEX_TEXT.search(text) is not None)


def _note_fonts(fonts, item, text, western=False):
    # Only the fonts that set some of the text count: a document also names an Asian and a
    # complex font for text it does not hold, which nothing is drawn with.
    scripts = _scripts_of(text)
    scripts = (scripts[0] or western, scripts[1], scripts[2])
    if not any(scripts):
        return
    try:
        values = item.getPropertyValues(FONT_PROPERTIES)
    except Exception:
        return
    for used, value in zip(scripts, values):
        if used and value:
            fonts.add(value)


def _text_fonts(fonts, text):
    """The fonts of the portions of an XText, with its tables' cells."""
    paragraphs = text.createEnumeration()
    while paragraphs.hasMoreElements():
        paragraph = paragraphs.nextElement()
        if paragraph.supportsService("com.sun.star.text.TextTable"):
            for cell in paragraph.getCellNames():
                _text_fonts(fonts, paragraph.getCellByName(cell))
            continue
        try:
            portions = paragraph.createEnumeration()
        except Exception:
            continue
        while portions.hasMoreElements():
            portion = portions.nextElement()
            _note_fonts(fonts, portion, portion.getString())


def _writer_fonts(fonts, document):
    _text_fonts(fonts, document.getText())
    for frames in (document.getTextFrames(), document.getFootnotes(), document.getEndnotes()):
        for i in range(frames.getCount()):
            _text_fonts(fonts, frames.getByIndex(i))
    pageStyles = document.getStyleFamilies().getByName("PageStyles")
    for name in pageStyles.getElementNames():
        style = pageStyles.getByName(name)
        if not style.isInUse():
            continue
        for switch, parts in (("HeaderIsOn", ("HeaderText", "HeaderTextLeft", "HeaderTextFirst")),
                              ("FooterIsOn", ("FooterText", "FooterTextLeft", "FooterTextFirst"))):
            if not style.getPropertyValue(switch):
                continue
            for part in parts:
                try:
                    text = style.getPropertyValue(part)
                except Exception:
                    continue
                if text is not None:
                    _text_fonts(fonts, text)


CONTENT_FLAGS = 1 | 2 | 4 | 16  # com.sun.star.sheet.CellFlags VALUE, DATETIME, STRING, FORMULA
# How much of each range of one format is read to tell its scripts: a sheet may hold a million
# rows, and its first ones show what it is written in.
SAMPLE_PARTS = 16
SAMPLE_ROWS = 256


def _sampled_text(filled):
    text = []
    for part in range(min(filled.getCount(), SAMPLE_PARTS)):
        cells = filled.getByIndex(part)
        address = cells.getRangeAddress()
        rows = min(address.EndRow - address.StartRow, SAMPLE_ROWS - 1)
        sample = cells.getCellRangeByPosition(0, 0, address.EndColumn - address.StartColumn, rows)
        text.extend(str(value) for row in sample.getDataArray() for value in row)
    return "".join(text)


def _calc_fonts(fonts, document):
    # Any content is set in the Western font (numbers too); the Asian and complex fonts count
    # when the range's text holds such letters.
    # The ranges come grouped by format: one group per distinct format, however scattered.
    sheets = document.getSheets()
    for i in range(sheets.getCount()):
        groups = sheets.getByIndex(i).getUniqueCellFormatRanges()
        for k in range(groups.getCount()):
            cells = groups.getByIndex(k)
            filled = cells.queryContentCells(CONTENT_FLAGS)
            if filled.getCount() == 0:
                continue
            _note_fonts(fonts, cells, _sampled_text(filled), western=True)


def _shape_fonts(fonts, shapes):
    for i in range(shapes.getCount()):
        shape = shapes.getByIndex(i)
        if shape.supportsService("com.sun.star.drawing.GroupShape"):
            _shape_fonts(fonts, shape)
        elif shape.supportsService("com.sun.star.drawing.Text"):
            try:
                _text_fonts(fonts, shape.getText())
            except Exception:
                pass


def _drawing_fonts(fonts, document):
    for pages in (document.getDrawPages(), document.getMasterPages()):
        for i in range(pages.getCount()):
            _shape_fonts(fonts, pages.getByIndex(i))


def _named_fonts(document):
    """The font families the loaded document sets its text in, sorted; None when they cannot be
    told."""
    fonts = set()
    try:
        if document.supportsService("com.sun.star.text.GenericTextDocument"):
            _writer_fonts(fonts, document)
        elif document.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            _calc_fonts(fonts, document)
        elif document.supportsService("com.sun.star.drawing.GenericDrawingDocument"):
            _drawing_fonts(fonts, document)
    except Exception as e:
        diag(CONVERT_NAME, "cannot tell the fonts of the document:", e)
        return None
    return sorted(fonts)


def _write_named_fonts(targetPath, fonts):
    # Written before the export, so that it is whole when the result word tells the job's end.
    path = os.path.splitext(targetPath)[0] + FONTS_EXTENSION
    with open(path, "w", encoding="utf-8") as out:
        for font in fonts:
            out.write(font.replace("\n", " ") + "\n")


class Job:
    """One document's job, as its payload gives it."""

    def __init__(self, sourcePath, targetPath, pdfa=True, pageRangeStr="", optimizeForPrint=True,
                 bookmarks=True, useDefPageForODS=False, paramCustom=None, tracing=False,
                 pdfLevel="", passwordFile="", documentProperties=None, filterData=None,
                 pageSetup=None, updateIndexes=True):
        self.sourcePath = sourcePath
        self.targetPath = targetPath
        self.pdfa = pdfa
        self.pageRangeStr = pageRangeStr
        self.optimizeForPrint = optimizeForPrint
        self.bookmarks = bookmarks
        self.useDefPageForODS = useDefPageForODS
        self.paramCustom = paramCustom if paramCustom is not None else []
        self.tracing = tracing
        self.pdfLevel = pdfLevel
        # The file holding the passwords to try (a JSON list), never the passwords themselves:
        # whatever holds a Job may end up in a line.
        self.passwordFile = passwordFile
        # What the document's properties become in the loaded copy before the export ("title",
        # "author", "subject", "keywords": the export writes these into the PDF's Info and XMP).
        self.documentProperties = documentProperties if documentProperties is not None else {}


        # The export properties given by name (the payload's export_filter.filter_data), applied
        # over those built here. A step of the macro that a setting drives reads its own member
        # of export_filter into a member of the Job here.
        # What the page setup changes ({"paper", "orientation", "fit_width", "fit_pages"}, each
        # only when asked for) and whether the indexes are refreshed before the export.
        self.pageSetup = pageSetup if pageSetup is not None else {}
        self.updateIndexes = updateIndexes
        self.filterData = filterData if filterData is not None else {}


CONVERT_NAME = "    ConvertDocument"


def _trace_job(job):
    name = CONVERT_NAME
    diag(name, "sourcePath --> ", job.sourcePath)
    diag(name, "targetPath --> ", job.targetPath)
    diag(name, "pdfa --> ", job.pdfa)
    if job.pdfLevel:
        diag(name, "pdfLevel --> ", job.pdfLevel)
    diag(name, "pageRangeStr --> ", job.pageRangeStr)
    diag(name, "optimizeForPrint --> ", job.optimizeForPrint)
    diag(name, "bookmarks --> ", job.bookmarks)
    diag(name, "useDefPageForODS --> ", job.useDefPageForODS)
    diag(name, "paramCustom --> ", job.paramCustom)
    if job.pageSetup:
        diag(name, "pageSetup --> ", job.pageSetup)
    if not job.updateIndexes:
        diag(name, "updateIndexes --> ", job.updateIndexes)
    if job.filterData:
        diag(name, "filterData --> ", job.filterData)


def _import_settings(job):
    """Parses what the custom parameters say about reading the document: the load properties and
    whether each sheet goes on one page."""
    name = CONVERT_NAME
    isCsv = job.sourcePath.lower().endswith(".csv")
    csv_import = ""
    bSinglePageSheets = False
    for param in job.paramCustom:
        upper = param.upper()
        if upper.startswith(CSV_IMPORT_KEY) and isCsv:
            csv_import = upper[len(CSV_IMPORT_KEY):]
        if param == "WHOLESPREADSHEETLAYOUT":
            bSinglePageSheets = True
    if job.tracing:
        if isCsv:
            diag(name, "using a csv_import value of '" + csv_import + "'")
        diag(name, "using a bSinglePageSheets value of '" + str(bSinglePageSheets) + "'")

    if csv_import:
        filterName, filterOptions = CSV_FILTER, csv_import
    else:
        filterName, filterOptions = _detected_import(job.sourcePath)
        if job.tracing and filterName:
            diag(name, "reading UTF-8 text with '" + filterName + "' options '" + filterOptions
                 + "'")
    return _load_properties(filterName, filterOptions), bSinglePageSheets


def _read_passwords(passwordFile):
    """The passwords the file lists, in order; none when it cannot be read."""
    try:
        with open(passwordFile, encoding="utf-8") as f:
            passwords = json.load(f)
        return [p for p in passwords if isinstance(p, str) and p]
    except Exception:
        return []


def _load_with_passwords(desktop, sourceUrl, loadProps, passwordFile, tracing):
    """The document opened by the first of the passwords that opens it, or None; and whether the
    office asked for a password on the way. A wrong password is refused at once: the handler
    answers every question with abort."""
    asked = False
    passwords = _read_passwords(passwordFile)
    for number, password in enumerate(passwords, 1):
        if tracing:
            # The password's place in the list, never the password.
            diag(CONVERT_NAME, "trying password", number, "of", len(passwords))
        recorder = _PasswordRequestRecorder()
        props = tuple(loadProps) + (_make_property_value("Password", password),
                                    _make_property_value("InteractionHandler", recorder))
        document = None
        try:
            document = desktop.loadComponentFromURL(sourceUrl, "_blank", 0, props)
        except Exception:
            document = None
        asked = asked or recorder.password_requested
        if document is not None:
            return document, asked
    return None, asked


def _load(desktop, sourcePath, loadProps, outcome, passwordFile="", tracing=False):
    """The loaded document; on failure the cause goes into outcome and the error is raised. With
    a password file, a document that does not load is tried with each of its passwords."""
    sourceUrl = _to_url(sourcePath)
    try:
        document = desktop.loadComponentFromURL(sourceUrl, "_blank", 0, tuple(loadProps))
        failure = None
    except Exception as e:
        document = None
        failure = e
    if document is not None:
        return document
    cause = _load_failure_cause(desktop, sourceUrl, loadProps)
    if passwordFile:
        document, asked = _load_with_passwords(desktop, sourceUrl, loadProps, passwordFile,
                                               tracing)
        if document is not None:
            return document
        if asked or cause == "password":
            cause = "wrong-password"
    outcome["cause"] = cause
    if failure is not None:
        raise failure
    raise RuntimeError("The document URL is not valid.")


def _prepare(document, job):
    """Changes the loaded copy (never stored) as the export needs it."""
    # The newer PDF/A levels hold transparency.
    _pdfa1_note(document, job.pdfa and not job.pdfLevel)
    if job.updateIndexes:
        _update_toc(document)
    if job.documentProperties:
        _set_document_properties(document, job.documentProperties)
    if job.pdfLevel in ACCESSIBLE_LEVELS:
        _give_title_for_accessibility(document, job.sourcePath)
    try:
        isSheet = document.supportsService("com.sun.star.sheet.SpreadsheetDocument")
    except Exception:
        isSheet = False
    if isSheet and not job.useDefPageForODS:
        enlarged = set()
        sheets = document.getSheets()
        for i in range(sheets.getCount()):
            sheet = sheets.getByIndex(i)
            if sheet is None:
                continue
            styleName = sheet.getPropertyValue("PageStyle")
            if styleName not in enlarged:
                enlarged.add(styleName)
                _set_page_size_big(document, styleName)


def _apply_page_setup(document, setup, outcome):
    try:
        _set_up_pages(document, setup)
    except PageSetupRefused as refusal:
        diag(PAGE_SETUP_NAME, refusal)
        outcome["cause"] = "no-page-setup"
        raise


def _export(ctx, document, job, singlePageSheets, outcome):
    """Stores the PDF; a page range that selects no page is the cause when the store fails."""
    filterData = _build_pdf_filter_data(ctx, job.pdfa, job.pdfLevel, job.pageRangeStr,
                                        job.optimizeForPrint, singlePageSheets, job.filterData)
    storeProps = (
        _make_property_value("FilterName", "writer_pdf_Export"),
        _make_property_value(
            "FilterData", uno.Any("[]com.sun.star.beans.PropertyValue", tuple(filterData))),
        _make_property_value("Overwrite", True),
    )
    try:
        uno.invoke(document, "storeToURL", (_to_url(job.targetPath), storeProps))
    except Exception as e:
        if job.pageRangeStr and _selects_no_page(document, job.pageRangeStr, singlePageSheets):
            outcome["cause"] = "no-pages"
        elif _is_write_error(e):
            outcome["cause"] = "no-space"
        raise


def _is_write_error(error):
    """True when the office could not write the PDF's bytes. The PDF goes into a folder Pravel
    made for it, so a write that fails there is a full file system (or its quota); the office's
    error code says "write" and no more, and the space its temporary copy took is free again by
    the time anyone could look."""
    return "Class:Write" in str(getattr(error, "Message", error))


def ConvertDocument(job, outcome=None):
    """Converts one document. `outcome`, a dict if given, receives the result word as "cause"."""
    name = CONVERT_NAME
    if outcome is None:
        outcome = {}
    if job.tracing:
        _trace_job(job)

    succeeded = False
    document = None
    loadProps, singlePageSheets = _import_settings(job)

    ctx = getScriptcontext().getComponentContext()
    desktop = getScriptcontext().getDesktop()
    outcome["cause"] = "export-failed"
    try:
        _keep_off_network(ctx)
        document = _load(desktop, job.sourcePath, loadProps, outcome, job.passwordFile,
                         job.tracing)
        if _read_as_plain_text(document, job.sourcePath):
            outcome["cause"] = "plain-text"
            raise RuntimeError("read only as plain text")
        _prepare(document, job)
        if job.pageSetup:
            _apply_page_setup(document, job.pageSetup, outcome)
        fonts = _named_fonts(document)
        if fonts is not None:
            _write_named_fonts(job.targetPath, fonts)
        _export(ctx, document, job, singlePageSheets, outcome)
        document.dispose()
        document = None
        if os.path.exists(job.targetPath):
            succeeded = True
            outcome["cause"] = "exported"
    finally:
        if not succeeded:
            diag(name, "export failed!")
            if document is not None:
                try:
                    document.dispose()
                except Exception:
                    pass
        else:
            diag(name, " " + job.sourcePath + " exported to " + job.targetPath)


def _document_properties(given):
    """The properties a payload names that a document has, as text, by their payload names."""
    wanted = {}
    for key, _ in DOCUMENT_PROPERTIES:
        value = given.get(key)
        if isinstance(value, str):
            wanted[key] = value
    return wanted


def _given_properties(filterData):
    """The FilterData properties a payload names, each read by its name."""
    return {name: filterData[name] for name in filterData}


def _export_properties(exportFilter):
    """The FilterData properties of the payload, with what its own members imply: a tiled
    watermark takes the watermark's text, and a largest resolution is one the images are
    reduced to."""
    given = _given_properties(exportFilter.get("filter_data", {}))
    if exportFilter.get("watermark_tiled", False) and "Watermark" in given:
        given["TiledWatermark"] = given.pop("Watermark")
    if "MaxImageResolution" in given:
        given.setdefault("ReduceImageResolution", True)
    return given


def _page_setup_of(exportFilter):
    """The payload's page setup as the step takes it: "paper", "orientation" ("landscape" or
    "portrait"), "fit_width", "fit_pages", each only when asked for."""
    # Member by member, so that one the macro does not know stays unread rather than ignored
    # in silence.
    given = exportFilter.get("page_setup", {})
    given = {key: given[key] for key in PAGE_SETUP_KEYS if key in given}
    setup = {key: given[key] for key in ("paper", "fit_width", "fit_pages") if key in given}
    for orientation in ("landscape", "portrait"):
        if given.get(orientation):
            setup["orientation"] = orientation
    return setup


def _job_of(params):
    """The Job a payload of one document gives."""
    exportFilter = params["export_filter"]
    return Job(
        sourcePath=params["input_doc"],
        targetPath=params["output_pdf"],
        tracing=params.get("trace_enabled", False),
        pdfa=exportFilter.get("pdf_variant", True),
        pageRangeStr=exportFilter.get("page_range", ""),
        optimizeForPrint=exportFilter.get("optimize_for_print", True),
        bookmarks=exportFilter.get("use_bookmarks", True),
        useDefPageForODS=exportFilter.get("use_pagedef_for_ODS", False),
        paramCustom=params.get("custom_params", []),
        pdfLevel=exportFilter.get("pdf_level", ""),
        passwordFile=params.get("password_file", ""),
        documentProperties=_document_properties(exportFilter.get("document_properties") or {}),


        filterData=_export_properties(exportFilter),
        pageSetup=_page_setup_of(exportFilter),
        updateIndexes=exportFilter.get("update_indexes", True),
    )


def _convert_job(params, outcome):
    """Converts the job of one payload; `outcome` receives the temporary PDF's path as "target"
    once it is known, and the result word as "cause"."""
    outcome["target"] = params["output_pdf"]
    ConvertDocument(_job_of(params), outcome)


def _shown_params(params):
    # Where the passwords come from is nobody's business in a line that may be kept.
    if isinstance(params, dict) and "password_file" in params:
        return dict(params, password_file="***")
    return params


def _write_word(path, word):
    # Written aside and renamed, so that Pravel never reads half a word.
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(word + "\n")
    os.replace(partial, path)


def _convert_one_of_list(job_path):
    """Converts the job in the payload file job_path; True when its PDF was written."""
    global _diag_stream
    stem = job_path[:-len(".json")] if job_path.endswith(".json") else job_path
    outcome = {}
    with open(stem + LOG_EXTENSION, "a", encoding="utf-8") as log:
        _diag_stream = log
        try:
            with open(job_path, encoding="utf-8") as payload:
                params = json.load(payload)
            diag("LoConvert", "json params", _shown_params(params))
            _convert_job(params, outcome)
        except Exception as e:
            diag("LoConvert", "Macro exception:", e)
        finally:
            _diag_stream = None
    word = outcome.get("cause", "export-failed")
    _write_word(stem + RESULT_EXTENSION, word)
    return word == "exported"


def _convert_list(job_paths):
    for job_path in job_paths:
        if not _convert_one_of_list(job_path):
            break


def _convert_from_source(source_path):
    # Unbuffered, so that each line is taken as soon as it is whole, never held back for more.
    with open(source_path, "rb", buffering=0) as source:
        while True:
            line = source.readline()
            if not line:
                break
            job_path = line.decode("utf-8").rstrip("\n")
            if job_path:
                _convert_one_of_list(job_path)


def LoConvert(*args):
    outcome = {}
    try:
        diag("LoConvert", "Entering ...")
        fpayload = os.environ.get("ZELVAR_LIBREOFFICE_PAYLOAD")
        if fpayload is None:
            diag("LoConvert", "fpayload not specified via env. var ZELVAR_LIBREOFFICE_PAYLOAD")
        diag("LoConvert", "fpayload", fpayload)
        params = []
        if fpayload is not None:
            diag("LoConvert", "loading", fpayload)
            with open(fpayload, encoding="utf-8") as payload:
                params = json.load(payload)
        diag("LoConvert", "json params", _shown_params(params))
        if isinstance(params, dict) and "jobs" in params:
            _convert_list(params["jobs"])
        elif isinstance(params, dict) and "job_source" in params:
            _convert_from_source(params["job_source"])
        else:
            _convert_job(params, outcome)
    except Exception as e:
        diag("LoConvert", "Macro exception:", e)
    finally:
        if "target" in outcome:
            _write_result(outcome["target"], outcome.get("cause", "export-failed"))


g_exportedScripts = (LoConvert,)

if __name__ == "__main__":
    LoConvert()
