"""Writes documents encrypted with a password into the folder given first, one of each kind the
office can store encrypted (ODF text, sheet and presentation; .doc and .xls). Each holds the one
word "Pravelword"; the password is the second argument.

Run with the office's Python (/usr/bin/python3, which has uno): it starts an office of its own
in a fresh profile below the folder, stores every document there and ends that office. Prints
the names of the documents it wrote, one a line.
"""

import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

WORD = "Pravelword"
# Extension, the document kind the office makes, and its store filter. The office of Debian 12
# stores OOXML and .ppt unencrypted when given a password (and OOXML not at all when given
# encryption data): the encrypted OOXML documents of the corpus stand in for those.
KINDS = [
    ("odt", "swriter", "writer8"),
    ("doc", "swriter", "MS Word 97"),
    ("ods", "scalc", "calc8"),
    ("xls", "scalc", "MS Excel 97"),
    ("odp", "simpress", "impress8"),
]


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(folder):
    pipe = "pravel-fixtures-%d" % os.getpid()
    profile = uno.systemPathToFileUrl(os.path.join(folder, "profile"))
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
         "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    # The office takes a while to listen; it is asked again until it answers or has ended.
    while True:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return office, ctx
        except Exception:
            if office.poll() is not None:
                raise RuntimeError("the office ended before it listened")
            time.sleep(0.1)


def fill(document, kind):
    if kind == "swriter":
        document.getText().setString(WORD)
    elif kind == "scalc":
        document.getSheets().getByIndex(0).getCellByPosition(0, 0).setString(WORD)
    else:
        page = document.getDrawPages().getByIndex(0)
        shape = document.createInstance("com.sun.star.drawing.TextShape")
        page.add(shape)
        size = uno.createUnoStruct("com.sun.star.awt.Size")
        size.Width, size.Height = 10000, 3000
        shape.setSize(size)
        shape.setString(WORD)


def main():
    folder = os.path.abspath(sys.argv[1])
    password = sys.argv[2]
    office, ctx = connect(folder)
    try:
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        for extension, kind, store_filter in KINDS:
            document = desktop.loadComponentFromURL(
                "private:factory/" + kind, "_blank", 0, (prop("Hidden", True),))
            try:
                fill(document, kind)
                path = os.path.join(folder, "encrypted." + extension)
                document.storeToURL(uno.systemPathToFileUrl(path),
                                    (prop("FilterName", store_filter), prop("Password", password)))
                print(os.path.basename(path))
            except Exception as e:
                sys.stderr.write("%s: %s\n" % (extension, e))
            finally:
                document.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            office.kill()
            office.wait()


if __name__ == "__main__":
    main()
