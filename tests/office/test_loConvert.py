#!/usr/bin/python3
"""Unit tests of the conversion macro's pure helpers, run by the system's Python with no office."""

import ast
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "src", "office", "assets"))

import loConvert  # noqa: E402


class Scratch(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.addCleanup(self._dir.cleanup)

    def file(self, content):
        path = os.path.join(self._dir.name, "f%d" % len(os.listdir(self._dir.name)))
        with open(path, "wb") as f:
            f.write(content)
        return path


class CsvSeparatorTest(Scratch):
    def test_separator_found_on_every_line_wins(self):
        cases = [
            (b"a,b,c\n1,2,3\n", ","),
            (b"a;b;c\n1;2;3\n", ";"),
            (b"a\tb\tc\n1\t2\t3\n", "\t"),
            # Commas inside quotes are data, not separators.
            (b'"x,y,z";b\n"1,2,3";4\n', ";"),
            # A semicolon on every line beats commas bunched on one line.
            (b"a;b,c,d,e\n1;2\n", ";"),
            (b"just one column\n", ","),
            (b"", ","),
            (b"\xef\xbb\xbfa;b\n1;2\n", ";"),
        ]
        for content, separator in cases:
            with self.subTest(content=content):
                self.assertEqual(loConvert._csv_separator(self.file(content)), separator)


class Utf8TextTest(Scratch):
    def test_only_utf8_beyond_ascii_counts(self):
        cases = [
            ("Grüße".encode("utf-8"), True),
            (b"\xef\xbb\xbfplain", True),
            (b"plain ascii", False),
            ("Grüße".encode("cp1252"), False),
            (b"", False),
            # A letter cut at the end is no valid UTF-8.
            ("ü".encode("utf-8")[:1], False),
        ]
        for content, utf8 in cases:
            with self.subTest(content=content):
                self.assertEqual(loConvert._utf8_text(self.file(content)), utf8)

    def test_missing_file_is_no_utf8(self):
        self.assertFalse(loConvert._utf8_text(os.path.join(self._dir.name, "missing")))


class ResultTest(Scratch):
    def test_the_word_is_written_whole_beside_the_pdf(self):
        pdf = os.path.join(self._dir.name, "payload.1.pdf")
        loConvert._write_result(pdf, "password")
        with open(os.path.join(self._dir.name, "payload.1.result"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "password\n")
        self.assertEqual(sorted(os.listdir(self._dir.name)), ["payload.1.result"])

    def test_an_unwritable_place_is_no_error(self):
        loConvert._write_result(os.path.join(self._dir.name, "missing", "p.pdf"), "exported")


class WriteErrorTest(unittest.TestCase):
    def test_only_a_failed_write_counts(self):
        class UnoError(Exception):
            def __init__(self, message):
                super().__init__(message)
                self.Message = message

        store = "SfxBaseModel::impl_store <file:///tmp/s/payload.pdf> failed: "
        full = UnoError(store + "0xc10(Error Area:Io Class:Write Code:16) at sfxbasemodel.cxx")
        denied = UnoError(store + "0x507(Error Area:Io Class:Access Code:7) at sfxbasemodel.cxx")
        self.assertTrue(loConvert._is_write_error(full))
        self.assertFalse(loConvert._is_write_error(denied))
        self.assertFalse(loConvert._is_write_error(RuntimeError("read only as plain text")))


class LevelSettingsTest(unittest.TestCase):
    def test_each_level_selects_its_version(self):
        cases = [
            ((True, ""), {"SelectPdfVersion": 1}),
            ((False, ""), {"SelectPdfVersion": 0}),
            ((True, "PDFA2"), {"SelectPdfVersion": 2}),
            ((False, "PDFA3"), {"SelectPdfVersion": 3}),
        ]
        for arguments, settings in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(loConvert._pdf_level_settings(*arguments), settings)

    def test_accessible_levels_are_tagged_and_show_the_title(self):
        for level, version in (("PDFUA", 0), ("PDFA2UA", 2)):
            with self.subTest(level=level):
                settings = loConvert._pdf_level_settings(True, level)
                self.assertEqual(settings["SelectPdfVersion"], version)
                self.assertTrue(settings["PDFUACompliance"])
                self.assertTrue(settings["UseTaggedPDF"])
                self.assertTrue(settings["DisplayPDFDocumentTitle"])


class JobSourceTest(Scratch):
    def test_each_job_is_taken_as_its_line_comes_until_the_end(self):
        # The writer sends the next line only once the job before has been taken: a reader that
        # waited for more than one line would hang here (the queue's timeout then fails the test).
        import queue
        import threading
        fifo = os.path.join(self._dir.name, "jobs.fifo")
        os.mkfifo(fifo)
        taken = queue.Queue()
        original = loConvert._convert_one_of_list
        loConvert._convert_one_of_list = lambda path: taken.put(path) or True
        self.addCleanup(setattr, loConvert, "_convert_one_of_list", original)
        reader = threading.Thread(target=loConvert._convert_from_source, args=(fifo,))
        reader.start()
        with open(fifo, "wb", buffering=0) as source:
            for job in ["/a/payload.1.json", "/b/payload \u00e9.json", "/c/failed.json"]:
                source.write((job + "\n").encode("utf-8"))
                self.assertEqual(taken.get(timeout=60), job)
        reader.join(60)
        self.assertFalse(reader.is_alive())
        self.assertTrue(taken.empty())


class FontScriptsTest(unittest.TestCase):
    def test_each_script_sets_its_own_font(self):
        cases = [
            ("Hello 42", (True, False, False)),
            ("宋体", (False, True, False)),
            ("한국어", (False, True, False)),
            ("カタカナ", (False, True, False)),
            ("مرحبا", (False, False, True)),
            ("שלום", (False, False, True)),
            ("ภาษาไทย", (False, False, True)),
            ("Report 報告", (True, True, False)),
            # Spaces and punctuation alone set nothing, so name no font.
            (" .,;-\t\n", (False, False, False)),
            ("", (False, False, False)),
            ("Grüße Ωμέγα Привет", (True, False, False)),
        ]
        for text, scripts in cases:
            with self.subTest(text=text):
                self.assertEqual(loConvert._scripts_of(text), scripts)

    def test_the_list_is_one_family_a_line_beside_the_pdf(self):
        with tempfile.TemporaryDirectory() as folder:
            loConvert._write_named_fonts(os.path.join(folder, "payload.7.pdf"),
                                         ["Calibri", "宋体", "odd\nname"])
            with open(os.path.join(folder, "payload.7.fonts"), encoding="utf-8") as f:
                self.assertEqual(f.read(), "Calibri\n宋体\nodd name\n")


class DocumentPropertiesTest(unittest.TestCase):
    class _Document:
        def __init__(self, properties):
            self._properties = properties

        def getDocumentProperties(self):
            return self._properties

    class _Properties:
        Title = "Own title"
        Author = "Own author"
        Subject = ""
        Keywords = ()

    def test_the_named_properties_change_and_the_others_stay(self):
        cases = [
            ({"title": "Given", "keywords": " alpha, beta ,,"},
             ("Given", "Own author", "", ("alpha", "beta"))),
            ({"author": "Ann", "subject": "Figures"}, ("Own title", "Ann", "Figures", ())),
            ({"title": 7, "creator": "not a document property"},
             ("Own title", "Own author", "", ())),
        ]
        for wanted, (title, author, subject, keywords) in cases:
            properties = self._Properties()
            loConvert._set_document_properties(self._Document(properties), wanted)
            self.assertEqual((properties.Title, properties.Author, properties.Subject,
                              tuple(properties.Keywords)), (title, author, subject, keywords))

    def test_the_payload_gives_them_to_the_job(self):
        job = loConvert._job_of({"input_doc": "a.odt", "output_pdf": "a.pdf",
                                 "export_filter": {"document_properties": {"title": "T"}}})
        self.assertEqual(job.documentProperties, {"title": "T"})
        job = loConvert._job_of({"input_doc": "a.odt", "output_pdf": "a.pdf", "export_filter": {}})
        self.assertEqual(job.documentProperties, {})


class ShownParamsTest(unittest.TestCase):
    def test_the_password_file_is_never_shown(self):
        params = {"input_doc": "a.odt", "password_file": "/tmp/pravel-passwords-1-ab/contents"}
        self.assertEqual(loConvert._shown_params(params),
                         {"input_doc": "a.odt", "password_file": "***"})
        self.assertEqual(params["password_file"], "/tmp/pravel-passwords-1-ab/contents")
        self.assertEqual(loConvert._shown_params({"jobs": ["x.json"]}), {"jobs": ["x.json"]})
        self.assertEqual(loConvert._shown_params([]), [])


class PasswordListTest(Scratch):
    def test_the_carrier_lists_the_passwords_in_order(self):
        cases = [
            (b'["one", "two", "Gr\\u00fc\\u00dfe"]\n', ["one", "two", "Grüße"]),
            (b'["", "kept", 7, null]', ["kept"]),  # only non-empty strings are passwords
            (b'not json', []),
            (b'', []),
        ]
        for content, passwords in cases:
            with self.subTest(content=content):
                self.assertEqual(loConvert._read_passwords(self.file(content)), passwords)
        self.assertEqual(loConvert._read_passwords(os.path.join(self._dir.name, "missing")), [])


class PaperTest(unittest.TestCase):
    def test_names_and_dimensions_give_the_upright_size(self):
        cases = [
            ("A4", (21000, 29700)),
            ("a3", (29700, 42000)),
            ("A5", (14800, 21000)),
            ("Letter", (21590, 27940)),
            ("LEGAL", (21590, 35560)),
            ("210x297mm", (21000, 29700)),
            ("8.5x11in", (21590, 27940)),
            # Given across, kept across: the orientation is the page setup's other member.
            ("297x210MM", (29700, 21000)),
            ("B5", None),
            ("210x297", None),
            ("210x297cm", None),
            ("0x297mm", None),
            ("-210x297mm", None),
            ("210 x 297mm", None),
            ("", None),
        ]
        for paper, size in cases:
            with self.subTest(paper=paper):
                self.assertEqual(loConvert._paper_size(paper), size)

    def test_a_page_keeps_its_orientation_unless_another_is_asked_for(self):
        portrait, landscape = (21000, 29700), (29700, 21000)
        cases = [
            (portrait, {"orientation": "landscape"}, landscape),
            (landscape, {"orientation": "portrait"}, portrait),
            (landscape, {"orientation": "landscape"}, landscape),
            # A new paper is turned as the page it replaces was.
            ((27940, 21590), {"paper": "A4"}, landscape),
            ((21590, 27940), {"paper": "A4"}, portrait),
            ((27940, 21590), {"paper": "A5", "orientation": "portrait"}, (14800, 21000)),
            # Square pages are upright: only an orientation asked for turns them.
            ((20000, 20000), {"paper": "A4"}, portrait),
            (portrait, {"fit_width": 1}, portrait),
        ]
        for current, setup, size in cases:
            with self.subTest(current=current, setup=setup):
                self.assertEqual(loConvert._page_size_for(current, setup), size)

    def test_an_unknown_paper_fails_the_page_setup(self):
        with self.assertRaises(ValueError):
            loConvert._page_size_for((21000, 29700), {"paper": "B5"})


class FitFloorTest(unittest.TestCase):
    def test_a_sheet_too_wide_for_the_smallest_scale_comes_out_wider(self):
        printable = 25000
        cases = [
            # (content width, pages wide asked for, pages wide it comes out)
            (20000, 1, 1),
            (250000, 1, 1),  # exactly 10 %
            (250001, 1, 2),
            (700000, 1, 3),
            (700000, 2, 3),
            (700000, 3, 3),
            (700000, 5, 5),
            (0, 1, 1),
        ]
        for content, asked, wide in cases:
            with self.subTest(content=content, asked=asked):
                self.assertEqual(loConvert._pages_wide(content, printable, asked), wide)


class PageSetupKindsTest(unittest.TestCase):
    def test_only_the_kinds_it_fits_take_a_page_setup(self):
        cases = [
            ("sheet", False, False),
            ("sheet", True, False),
            ("text", False, False),
            ("text", True, True),
            ("drawing", False, False),
            ("drawing", True, True),
            ("presentation", False, True),
            ("presentation", True, True),
            ("other", False, True),
        ]
        for kind, fitting, refused in cases:
            with self.subTest(kind=kind, fitting=fitting):
                self.assertEqual(bool(loConvert._refusal(kind, fitting)), refused)

    def test_the_payload_carries_the_page_setup_and_the_index_refresh(self):
        base = {"input_doc": "a.xlsx", "output_pdf": "/tmp/p.pdf", "export_filter": {}}
        job = loConvert._job_of(base)
        self.assertEqual((job.pageSetup, job.updateIndexes), ({}, True))
        cases = [
            ({"paper": "A4", "landscape": True, "fit_width": 1},
             {"paper": "A4", "orientation": "landscape", "fit_width": 1}),
            ({"portrait": True, "fit_pages": 2}, {"orientation": "portrait", "fit_pages": 2}),
            # An orientation given as false asks for none.
            ({"landscape": False}, {}),
        ]
        for given, setup in cases:
            with self.subTest(given=given):
                job = loConvert._job_of(dict(base, export_filter={"page_setup": given,
                                                                  "update_indexes": False}))
                self.assertEqual((job.pageSetup, job.updateIndexes), (setup, False))


class PageRangeTest(unittest.TestCase):
    def test_each_item_starts_at_its_lowest_page(self):
        cases = [
            ("2-4", [2]),
            ("1-3,5,7-", [1, 5, 7]),
            ("9;3", [9, 3]),
            ("-2", [1]),
            ("6-2", [2]),
            (" 4 - 5 , 8 ", [4, 8]),
        ]
        for ranges, firsts in cases:
            with self.subTest(ranges=ranges):
                self.assertEqual(loConvert._first_pages(ranges), firsts)
        with self.assertRaises(ValueError):
            loConvert._first_pages("a-b")


class FilterDataTest(unittest.TestCase):
    def test_the_payloads_properties_win_over_the_defaults_and_the_shorthands(self):
        # No office: the profile's stored settings are then none.
        built = loConvert._build_pdf_filter_data(None, True, "", "", True, False,
                                                 {"Quality": 35, "Watermark": "Draft"})
        values = {p.Name: p.Value for p in built}
        self.assertEqual((values["Quality"], values["Watermark"], values["SelectPdfVersion"]),
                         (35, "Draft", 1))


class ExportPropertiesTest(unittest.TestCase):
    def test_the_payloads_own_members_shape_the_properties(self):
        cases = [
            ({"filter_data": {"Watermark": "Draft"}, "watermark_tiled": True},
             {"TiledWatermark": "Draft"}),
            ({"filter_data": {"Watermark": "Draft"}}, {"Watermark": "Draft"}),
            ({"filter_data": {"MaxImageResolution": 150}},
             {"MaxImageResolution": 150, "ReduceImageResolution": True}),
            ({}, {}),
        ]
        for exportFilter, properties in cases:
            with self.subTest(exportFilter=exportFilter):
                self.assertEqual(loConvert._export_properties(exportFilter), properties)


class ResultWordsTest(unittest.TestCase):
    """Pravel knows the words of RESULT_WORDS (a C++ test compares them with its own); a cause the
    macro sets must be one of them, or Pravel would take it for a PDF gone missing."""

    @staticmethod
    def _is_cause(target):
        if isinstance(target, ast.Name):
            return target.id == "cause"
        return (isinstance(target, ast.Subscript) and isinstance(target.slice, ast.Constant)
                and target.slice.value == "cause")

    def _words_set(self):
        with open(loConvert.__file__, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        words = set()
        for node in ast.walk(tree):
            values = []
            if isinstance(node, ast.Assign) and any(self._is_cause(t) for t in node.targets):
                values = [node.value]
            elif isinstance(node, ast.FunctionDef) and node.name == "_load_failure_cause":
                values = [n.value for n in ast.walk(node) if isinstance(n, ast.Return)]
            for value in values:
                for n in ast.walk(value):
                    if isinstance(n, ast.Constant) and isinstance(n.value, str):
                        words.add(n.value)
        return words

    def test_every_cause_set_is_a_result_word(self):
        words = self._words_set()
        # The walk must see the causes at all, or it would pass on anything.
        self.assertIn("no-pages", words)
        self.assertIn("wrong-password", words)
        self.assertLessEqual(words, set(loConvert.RESULT_WORDS))


if __name__ == "__main__":
    unittest.main()
