"""A str is read and written in CPython's own storage (one, two or four
bytes a character), not through UTF-8: every call on a str gives what the
same call gives on the str's UTF-8 bytes with encoding="utf-8", decoded.
The same text, the same diagnostics with every field the same (offsets
and byte columns count the UTF-8 form), and the result in the form CPython
keeps such a str in; a lone surrogate is refused as UTF-8 refuses it."""

import os
import random
import sys

import pytest

import glyphsort
from command_runner import LEVELS, MODES, generated_inputs, random_str, random_tis, tis_to_str

SOURCE = os.environ.get("GLYPHSORT_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import mistype  # noqa: E402


def fields(d):
    """Every field a Diagnostic shows, and its renderings."""
    return (d.stage, d.rule, d.severity, d.line, d.column, d.offset, d.message, d.class_name,
            d.previous_class_name, d.file, d.in_output, d.chars, d.invalid_bytes, d.word, str(d), repr(d),
            d.to_dict())


def storage_width(text):
    """The bytes a character that CPython gives this str: 1, 2 or 4."""
    widest = max(map(ord, text), default=0)
    return 1 if widest < 0x100 else 2 if widest < 0x10000 else 4


def assert_str_like_utf8(text, mode, level, dictionary=None):
    data = text.encode("utf-8")
    if mode == "check":
        expected = glyphsort.check(data, level=level, encoding="utf-8", dictionary=dictionary)
        actual = glyphsort.check(text, level=level, dictionary=dictionary)
        assert [fields(d) for d in actual] == [fields(d) for d in expected]
        assert actual == expected
        return
    keep = mode == "keep"
    expected = glyphsort.fix_and_report(data, level=level, keep=keep, encoding="utf-8", dictionary=dictionary)
    actual = glyphsort.fix_and_report(text, level=level, keep=keep, dictionary=dictionary)
    fixed = expected.text.decode("utf-8")
    assert type(actual.text) is str
    # A str in another storage than CPython's own for its characters
    # would compare unequal to the same characters.
    assert actual.text == fixed
    assert actual.text.isascii() == fixed.isascii()
    assert [fields(d) for d in actual.diagnostics] == [fields(d) for d in expected.diagnostics]
    assert glyphsort.fix(text, level=level, keep=keep, dictionary=dictionary) == fixed


def mistyped_thai(rng, lines):
    """Real Thai lines mistyped as bench/mistype.py mistypes them."""
    with open(os.path.join(SOURCE, "examples", "thai_lines.tis"), "rb") as f:
        real = f.read().splitlines(keepends=True)
    picked = [real[rng.randrange(len(real))] for _ in range(lines)]
    return b"".join(mistype.mistype(picked)).decode("tis-620")


def random_code_points(rng, length):
    """Any character but a surrogate, Thai marks and letters most often."""
    chars = []
    for _ in range(length):
        roll = rng.random()
        if roll < 0.5:
            chars.append(chr(rng.randrange(0x0E00, 0x0E80)))
        elif roll < 0.7:
            chars.append(chr(rng.randrange(0x00, 0x100)))
        elif roll < 0.8:
            chars.append(rng.choice("\n \u200b\u200c\u200d\u2060\ufeff\x00"))
        else:
            c = rng.randrange(0x100, 0x110000)
            chars.append(chr(c if not 0xD800 <= c <= 0xDFFF else c + 0x800))
    return "".join(chars)


RNG = random.Random(22)
MISTYPED = mistyped_thai(RNG, 400)
TEXTS = {
    # One byte a character.
    "ascii": "plain text, no Thai at all\nline two\r\n\x00\x7f",
    "latin-1": "caf\u00e9 \u00a0\u00ff\u00e0\n\x85\x9f\x80 NUL\x00 end",
    "c1-controls": "".join(chr(c) for c in range(0x80, 0xA0)) + "\n",
    "empty": "",
    # Two bytes a character: Thai, mistyped and clean, and other scripts among it.
    "thai-mistyped": MISTYPED,
    "thai-clean": tis_to_str(b"".join(open(os.path.join(SOURCE, "examples", "mistyped.fixed.tis"), "rb"))),
    "mixed-scripts": "\u0e01\u0e48\u0e32 \u041f\u0440\u0438\u0432\u0435\u0442 \u4e2d\u6587 \u0e40\u0e40\u0e01"
                     "\u0e4d\u0e32\u00e9\u0e34\u0e48\n\u05e9\u05dc\u05d5\u05dd \u0e01\u200b\u0e48\u0e49 \u2026\n",
    "byte-order-mark": "\ufeff\u0e48\u0e01\u0e34\u0e48\n\ufeff\u0e01\u0e49\u0e33\n",
    "zero-width": "\u0e01\u200b\u0e48\u0e01\u200c\u0e34\u0e01\u200d\u0e49\u0e01\u2060\u0e33\u0e01\ufeff\u0e48\n",
    "thai-then-latin-1-dropped": "\u0e48\u00e9",
    "nul-among-thai": "\u0e01\x00\u0e48\u0e34\x00\x00\u0e33\n",
    # Four bytes a character: a character beyond U+FFFF anywhere makes the whole str so.
    "non-bmp": "\U0001F600\u0e01\u0e48\u0e34 \U00010000\U0010FFFF\n\u0e40\u0e40\u0e01\U0001F44D\u0e48",
    "non-bmp-mistyped": MISTYPED[:3000] + "\U0001F602" + MISTYPED[3000:6000],
}


def test_the_texts_cover_every_storage():
    assert {storage_width(t) for t in TEXTS.values()} == {1, 2, 4}
    assert storage_width(MISTYPED) == 2


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("name", sorted(TEXTS))
def test_str_as_its_utf8(name, level, mode):
    assert_str_like_utf8(TEXTS[name], mode, level)


@pytest.mark.parametrize("mode", MODES)
def test_generated_str(mode):
    for name, _, text, _ in generated_inputs(seed=22, count=30):
        assert_str_like_utf8(text, mode, 2)


@pytest.mark.parametrize("mode", MODES)
def test_random_code_points(mode):
    rng = random.Random(2200)
    for length in (1, 5, 200, 3000, 40000):
        assert_str_like_utf8(random_code_points(rng, length), mode, rng.choice(LEVELS))


@pytest.mark.parametrize("mode", MODES)
def test_long_texts_in_every_storage(mode):
    # Longer than the pieces the run is fed and than a call that keeps the GIL.
    rng = random.Random(7)
    text = random_str(rng, 30000) + MISTYPED * 4
    for wider in ("", "\U0001F600"):
        assert_str_like_utf8(text + wider, mode, 2)
    latin = tis_to_str(random_tis(rng, 1000)).encode("ascii", "replace").decode("ascii") + "\u00e9" * 100
    assert_str_like_utf8(latin * 60, mode, 2)


def test_a_fix_that_narrows_the_text():
    # The only character beyond Latin-1 (a tone mark at the start) is dropped.
    for text, width in (("\u0e48\u00e9abc", 1), ("\u0e48abc", 1), ("\u0e48\u0e01\U0001F600", 4)):
        assert storage_width(text) == max(width, 2)
        fixed = glyphsort.fix(text)
        assert fixed == glyphsort.fix(text.encode("utf-8"), encoding="utf-8").decode("utf-8")
    assert glyphsort.fix("\u0e48abc").isascii()


@pytest.mark.parametrize("call", ["check", "fix", "fix_and_report"])
@pytest.mark.parametrize("text", [
    "\ud800", "a\udfff", "\u0e01\u0e48\ud83d", "\ud83d\ude00", "\U0001F600\udc00\u0e01",
    MISTYPED + "\udbff" + MISTYPED, "\udc80" + "\u0e01" * 40000])
def test_a_lone_surrogate_is_refused_as_utf8_refuses_it(call, text):
    with pytest.raises(UnicodeEncodeError) as refused_by_utf8:
        text.encode("utf-8")
    with pytest.raises(UnicodeEncodeError) as refused:
        getattr(glyphsort, call)(text)
    assert str(refused.value) == str(refused_by_utf8.value)
    assert (refused.value.start, refused.value.end) == (refused_by_utf8.value.start, refused_by_utf8.value.end)


def test_with_a_dictionary(tmp_path):
    words = tmp_path / "words.txt"
    words.write_text("\u0e01\u0e48\u0e32\n\u0e19\u0e49\u0e33\n\u0e44\u0e21\u0e49\n", encoding="utf-8")
    dictionary = glyphsort.Dictionary(str(words))
    text = "\u0e01\u0e32\u0e48 \u0e19\u0e33\u0e49 \u0e44\u0e21\u0e49\U0001F600\n" * 50 + MISTYPED[:2000]
    for mode in MODES:
        assert_str_like_utf8(text, mode, 2, dictionary)
