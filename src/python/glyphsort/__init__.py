"""Check and fix the letter order of Thai text, as the glyphsort command does.

A str is handled as glyphsort -u handles UTF-8; bytes are TIS-620 unless
encoding="utf-8" (or noticed with encoding="auto"); dictionary= (a path, or a
Dictionary read once) is --dictionary. The work is done by the compiled part, _glyphsort. The
functions here give it its keyword arguments, and are what pickle names, so
that they can be handed to Dask workers as they are (bag.map(glyphsort.fix));
the stub beside this file gives their types.
"""

from . import _glyphsort
from ._glyphsort import CheckFileIterator, Diagnostic, Dictionary, FileSummary, FixResult, __version__

__all__ = ["CheckFileIterator", "Diagnostic", "Dictionary", "FileSummary", "FixResult", "__version__", "check", "check_file",
           "fix", "fix_and_report", "fix_file", "iter_check_file"]

_check, _fix, _fix_and_report = _glyphsort.check, _glyphsort.fix, _glyphsort.fix_and_report
_check_file, _fix_file, _iter_check_file = _glyphsort.check_file, _glyphsort.fix_file, _glyphsort.iter_check_file


def check(text, *, level=2, encoding=None, dictionary=None):
    """The diagnostics of glyphsort -s LEVEL on the text (with -u for a str or
    encoding="utf-8"), as a list of Diagnostic."""
    return _check(text, level, encoding, dictionary)


def fix(text, *, level=2, keep=False, encoding=None, dictionary=None):
    """The text glyphsort -f -s LEVEL (-k with keep=True) writes for it: a str
    for a str, bytes for bytes or a bytearray."""
    return _fix(text, level, keep, encoding, dictionary)


def fix_and_report(text, *, level=2, keep=False, encoding=None, dictionary=None):
    """fix() and its diagnostics: a FixResult (text, diagnostics)."""
    return _fix_and_report(text, level, keep, encoding, dictionary)


def check_file(src, *, level=2, encoding=None, dictionary=None, on_diagnostic=None):
    """Checks what glyphsort -s LEVEL -r SRC checks, streamed in constant
    memory; SRC is a path or a binary file. Each diagnostic is given to
    on_diagnostic as it comes, in report order; returns a FileSummary."""
    return _check_file(src, level, encoding, dictionary, on_diagnostic)


def fix_file(src, dst, *, level=2, keep=False, encoding=None, dictionary=None, on_diagnostic=None):
    """Writes what glyphsort -f -s LEVEL -r SRC -w DST writes, streamed in
    constant memory; SRC and DST are paths or binary files. A path DST is
    written as a temporary file beside it and renamed over it once complete.
    Each diagnostic is given to on_diagnostic as it comes, in report order;
    an exception from it ends the run, a path DST as it was. Returns a
    FileSummary."""
    return _fix_file(src, dst, level, keep, encoding, dictionary, on_diagnostic)


def iter_check_file(src, *, level=2, encoding=None, dictionary=None):
    """The diagnostics of check_file(), yielded as the file streams; close()
    it (or use it in a with block) to release the file before its end."""
    return _iter_check_file(src, level, encoding, dictionary)
