#!/usr/bin/python3
"""The macro's side of its protocol with Pravel, for the C++ tests, done by the macro's own code
(src/office/assets/loConvert.py, with the system's Python and no office):
  macro_side.py names             prints the result words and the extensions of the side files
  macro_side.py payload PATH      reads the payload PATH as the macro does; prints the job, the
                                  members the reader never asked for and those it asked for in vain
  macro_side.py results DIR W...  leaves each result word W beside DIR/<i>.pdf (i from 0)
  macro_side.py fonts PDF F...    lists the fonts F beside PDF
Strings are printed as the hexadecimal of the bytes the macro would use (os.fsencode)."""

import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "src", "office", "assets"))

import loConvert  # noqa: E402


class Recorded(dict):
    """A payload object that notes the members its reader asks for, found or not."""

    def __init__(self, value, asked, where):
        super().__init__(value)
        self._asked = asked
        self._where = where

    def _member(self, key, value):
        self._asked.add(self._where + key)
        if isinstance(value, dict):
            return Recorded(value, self._asked, self._where + key + ".")
        return value

    def __getitem__(self, key):
        return self._member(key, super().__getitem__(key))

    def get(self, key, default=None):
        return self._member(key, super().get(key, default))


def members(value, where=""):
    found = set()
    for key, member in value.items():
        found.add(where + key)
        if isinstance(member, dict):
            found |= members(member, where + key + ".")
    return found


def shown(value):
    if isinstance(value, str):
        return os.fsencode(value).hex()
    if isinstance(value, list):
        return [shown(v) for v in value]
    return value


def read_payload(path):
    with open(path, encoding="utf-8") as f:
        params = json.load(f)
    asked = set()
    job = loConvert._job_of(Recorded(params, asked, ""))
    present = members(params)
    return {"job": {name: shown(value) for name, value in vars(job).items()},
            "unread": sorted(present - asked), "absent": sorted(asked - present)}


def main(command, args):
    if command == "names":
        return {"words": list(loConvert.RESULT_WORDS), "result": loConvert.RESULT_EXTENSION,
                "fonts": loConvert.FONTS_EXTENSION, "log": loConvert.LOG_EXTENSION}
    if command == "payload":
        return read_payload(args[0])
    if command == "results":
        for number, word in enumerate(args[1:]):
            loConvert._write_result(os.path.join(args[0], "%d.pdf" % number), word)
        return {}
    if command == "fonts":
        loConvert._write_named_fonts(args[0], args[1:])
        return {}
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    sys.stdout.write(json.dumps(main(sys.argv[1], sys.argv[2:])) + "\n")
