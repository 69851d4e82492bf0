"""Bad arguments raise TypeError or ValueError with a message that names
the argument, before anything is read or written."""

import os

import pytest

import glyphsort

TEXT = b"\xa1\xe8\xd2\n"


@pytest.mark.parametrize("call", [glyphsort.check, glyphsort.fix, glyphsort.fix_and_report])
@pytest.mark.parametrize("level, error, words", [
    (3, ValueError, "level must be 0 (passthrough), 1 (basic check) or 2 (strict), not 3"),
    (-1, ValueError, "not -1"),
    (10**30, ValueError, "not 1000000000000000000000000000000"),
    ("2", TypeError, "level must be an int (0, 1 or 2), not str"),
    (2.0, TypeError, "not float"),
    (True, TypeError, "not bool"),
    (None, TypeError, "not NoneType"),
])
def test_level(call, level, error, words):
    with pytest.raises(error) as caught:
        call(TEXT, level=level)
    assert words in str(caught.value)


@pytest.mark.parametrize("call", [glyphsort.check, glyphsort.fix, glyphsort.fix_and_report])
@pytest.mark.parametrize("text, error, words", [
    (1, TypeError, "text must be str, bytes or bytearray, not int"),
    (None, TypeError, "not NoneType"),
    (memoryview(TEXT), TypeError, "not memoryview"),
    (["a"], TypeError, "not list"),
])
def test_text(call, text, error, words):
    with pytest.raises(error) as caught:
        call(text)
    assert words in str(caught.value)


@pytest.mark.parametrize("encoding, error, words", [
    ("latin-1", ValueError, "encoding must be 'tis-620', 'utf-8' or 'auto', not 'latin-1'"),
    ("no-such-codec", ValueError, "not 'no-such-codec'"),
    (b"utf-8", TypeError, "encoding must be a str ('tis-620', 'utf-8' or 'auto') or None, not bytes"),
    (8, TypeError, "not int"),
])
def test_encoding(encoding, error, words):
    for call in (glyphsort.check, glyphsort.fix, glyphsort.fix_and_report):
        with pytest.raises(error) as caught:
            call(TEXT, encoding=encoding)
        assert words in str(caught.value)


def test_str_is_unicode_text_not_tis620():
    with pytest.raises(ValueError) as caught:
        glyphsort.check("\u0e01", encoding="tis-620")
    assert "a str is Unicode text" in str(caught.value)
    assert glyphsort.check("\u0e01", encoding="utf-8") == glyphsort.check("\u0e01")


def test_str_with_a_lone_surrogate_has_no_utf8_form():
    with pytest.raises(UnicodeEncodeError):
        glyphsort.fix("\u0e01\ud800")


def test_keep_must_be_a_bool():
    with pytest.raises(TypeError) as caught:
        glyphsort.fix(TEXT, keep="yes")
    assert "keep must be True or False, not str" in str(caught.value)


def test_options_are_keyword_only():
    for call, args in ((glyphsort.check, (TEXT, 2)), (glyphsort.fix, (TEXT, 2)), (glyphsort.fix, (TEXT, 2, True)),
                       (glyphsort.fix_and_report, (TEXT, 2)), (glyphsort.check_file, ("x", 2)),
                       (glyphsort.fix_file, ("x", "y", 2)), (glyphsort.iter_check_file, ("x", 2))):
        with pytest.raises(TypeError):
            call(*args)


def test_signatures_are_readable():
    # help() and inspect read the same signatures as the stub gives.
    import inspect
    expected = {
        "check": "(text, *, level=2, encoding=None, dictionary=None)",
        "fix": "(text, *, level=2, keep=False, encoding=None, dictionary=None)",
        "fix_and_report": "(text, *, level=2, keep=False, encoding=None, dictionary=None)",
        "check_file": "(src, *, level=2, encoding=None, dictionary=None, on_diagnostic=None)",
        "fix_file": "(src, dst, *, level=2, keep=False, encoding=None, dictionary=None, on_diagnostic=None)",
        "iter_check_file": "(src, *, level=2, encoding=None, dictionary=None)",
    }
    for name, signature in expected.items():
        assert str(inspect.signature(getattr(glyphsort, name))) == signature, name
    assert str(inspect.signature(glyphsort.Diagnostic)) == \
        "(*, stage, rule, line, column, offset, file=None, in_output=False, chars=(), invalid_bytes=b'', word=b'', " \
        "message=None)"


def test_version():
    assert glyphsort.__version__ == "1.3"


def test_the_functions_pickle_by_name():
    # So that they go to Dask workers as they are: bag.map(glyphsort.fix).
    import pickle
    for name in ("check", "fix", "fix_and_report", "check_file", "fix_file", "iter_check_file"):
        function = getattr(glyphsort, name)
        assert pickle.loads(pickle.dumps(function)) is function, name
