"""Writes the hostile documents of the end-to-end tests into the folder given first.

Made at test time, so that nothing large is kept in the repository: a ZIP bomb is a few MiB on
disk and far more once inflated. Run with the system's Python 3 (only the standard library).

  bomb.odt / bomb.docx   one part inflating to MIB mebibytes of one repeated letter (second
                         argument, default 64), in an otherwise valid package
  laughs.fodt            nested entity definitions that would expand to about 10^9 letters
  nested.fodt            100,000 nested XML elements
"""

import os
import sys
import zipfile

OFFICE_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
             'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
            ' manifest:version="1.2">\n'
            ' <manifest:file-entry manifest:full-path="/" manifest:version="1.2"'
            ' manifest:media-type="application/vnd.oasis.opendocument.text"/>\n'
            ' <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>\n'
            '</manifest:manifest>\n')
CHUNK = b'a' * (1 << 20)


def write_repeated(part, mib):
    for _ in range(mib):
        part.write(CHUNK)


def odt_bomb(path, mib):
    with zipfile.ZipFile(path, 'w', compresslevel=1) as package:
        package.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
        package.writestr('META-INF/manifest.xml', MANIFEST, zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo('content.xml')
        info.compress_type = zipfile.ZIP_DEFLATED
        with package.open(info, 'w', force_zip64=True) as part:
            part.write(('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
                        + OFFICE_NS + ' office:version="1.2"><office:body><office:text>'
                        '<text:p>').encode())
            write_repeated(part, mib)
            part.write(b'</text:p></office:text></office:body></office:document-content>\n')


def docx_bomb(path, mib):
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as package:
        package.writestr('[Content_Types].xml', (
            '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/'
            'package/2006/content-types"><Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType='
            '"application/xml"/><Override PartName="/word/document.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'))
        package.writestr('_rels/.rels', (
            '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://'
            'schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
            'Target="word/document.xml"/></Relationships>'))
        info = zipfile.ZipInfo('word/document.xml')
        info.compress_type = zipfile.ZIP_DEFLATED
        with package.open(info, 'w', force_zip64=True) as part:
            part.write(('<?xml version="1.0" encoding="UTF-8"?>\n<w:document ' + w +
                        '><w:body><w:p><w:r><w:t>').encode())
            write_repeated(part, mib)
            part.write(b'</w:t></w:r></w:p></w:body></w:document>\n')


def flat(body, doctype=''):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n' + doctype +
            '<office:document ' + OFFICE_NS + ' office:version="1.2" office:mimetype='
            '"application/vnd.oasis.opendocument.text"><office:body><office:text>' + body +
            '</office:text></office:body></office:document>\n')


def laughs(path):
    entities = '<!ENTITY l0 "laugh">' + ''.join(
        '<!ENTITY l%d "%s">' % (i, ('&l%d;' % (i - 1)) * 10) for i in range(1, 10))
    with open(path, 'w') as out:
        out.write(flat('<text:p>&l9;</text:p>', '<!DOCTYPE office:document [' + entities + ']>\n'))


def nested(path, depth=100000):
    with open(path, 'w') as out:
        out.write(flat('<text:p>' + '<text:span>' * depth + 'deep' + '</text:span>' * depth +
                       '</text:p>'))


def main():
    folder = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    os.makedirs(folder, exist_ok=True)
    odt_bomb(os.path.join(folder, 'bomb.odt'), mib)
    docx_bomb(os.path.join(folder, 'bomb.docx'), mib)
    laughs(os.path.join(folder, 'laughs.fodt'))
    nested(os.path.join(folder, 'nested.fodt'))


if __name__ == '__main__':
    main()
