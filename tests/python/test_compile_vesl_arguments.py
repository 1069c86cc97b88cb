"""The argument checks of compile_vesl: each refusal with its exact text, in
the order the settings are checked, and the forms the options may take."""

import pytest

import _vesl_compiler as vesl

PROGRAM = "var i = 0;\nwhile (i < 3) { i = i + 1; }\n"

MANDATORY_RATE = "'samplerate' is mandatory for VANTOR."
RATE_NOT_FLOAT = "'samplerate' must be a floating point value."
RATE_NOT_VANTOR = "'samplerate' is relevant for VANTOR only."
RATE_OUT_OF_RANGE = "'samplerate' must be greater than 0 and at most 3.4e+38."
BAD_SEQUENCER = "'sequencer' must be one of 'qa', 'sg', or 'auto'."
BAD_KEYWORDS = "Sequencer keyword arguments must be a valid JSON object."

def nested(depth):
    """A list nested `depth` deep."""
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


REFUSALS = [
    # (devtype, keyword settings, text of the RuntimeError)
    # JSON has no NaN: one under any key but the sample rate spoils the whole text.
    ("KELMDI4", {"other": float("nan")}, BAD_KEYWORDS),
    # The keyword text nests at most 32 deep, the object itself counting as one.
    ("KELMDI4", {"deep": nested(32)}, BAD_KEYWORDS),
    ("KELMDI4", {"sequencer": None}, BAD_SEQUENCER),
    ("KELMDI4", {"sequencer": 2}, BAD_SEQUENCER),
    ("KELMDI4", {"sequencer": "sgx"}, BAD_SEQUENCER),
    # A name that is no model is echoed as given.
    ("NoSuchModel", {}, "Unsupported device or sequencer type (NoSuchModel, sequencer: auto)."),
    ("KELMFO", {}, "Unsupported device or sequencer type (KELMFO, sequencer: auto)."),
    ("VANTOR8", {}, MANDATORY_RATE),
    ("VANTOR4", {"samplerate": None}, RATE_NOT_FLOAT),
    ("VANTOR8", {"samplerate": 2400000000}, RATE_NOT_FLOAT),
    ("VANTOR8", {"samplerate": "2.4e9"}, RATE_NOT_FLOAT),
    # A rate must be positive and fit the image's single-precision field.
    ("VANTOR8", {"samplerate": 0.0}, RATE_OUT_OF_RANGE),
    ("VANTOR8", {"samplerate": -2.4e9}, RATE_OUT_OF_RANGE),
    ("VANTOR8", {"samplerate": 1e300}, RATE_OUT_OF_RANGE),
    ("VANTOR8", {"samplerate": float("nan")}, RATE_OUT_OF_RANGE),
    ("VANTOR8", {"samplerate": float("inf")}, RATE_OUT_OF_RANGE),
    ("VANTOR8", {"samplerate": float("-inf")}, RATE_OUT_OF_RANGE),
    ("KELMDI4", {"samplerate": 2.0e9}, RATE_NOT_VANTOR),
    ("KELMDI4", {"samplerate": float("nan")}, RATE_NOT_VANTOR),
    ("RASKKA", {"samplerate": 1}, RATE_NOT_VANTOR),
    ("KELMDI4", {"filename": 3}, "'filename' must be a valid string."),
    ("KELMDI4", {"wavepath": ["/tmp"]}, "'wavepath' must be a string."),
    ("KELMDI4", {"waveforms": ["a.csv"]}, "'waveforms' must be a string."),
    ("KELMDI4", {"waveforms": 0}, "'waveforms' must be a string."),
    # Of several wrong settings the first in checking order is reported.
    ("VANTOR8", {"sequencer": "x", "filename": 1}, BAD_SEQUENCER),
    ("NOSUCHMODEL", {"filename": 1, "samplerate": 1.0}, "Unsupported device or sequencer type (NOSUCHMODEL, sequencer: auto)."),
    ("NOSUCHMODEL", {"samplerate": float("nan")}, "Unsupported device or sequencer type (NOSUCHMODEL, sequencer: auto)."),
    ("VANTOR8", {"sequencer": "x", "samplerate": float("nan")}, BAD_SEQUENCER),
    ("KELMDI4", {"samplerate": 1.0, "filename": 1}, RATE_NOT_VANTOR),
    ("KELMDI4", {"filename": 1, "wavepath": 1, "waveforms": 1}, "'filename' must be a valid string."),
    ("KELMDI4", {"wavepath": 1, "waveforms": 1}, "'wavepath' must be a string."),
]


@pytest.mark.parametrize("devtype, kwargs, text", REFUSALS)
def test_refusals_in_checking_order(devtype, kwargs, text):
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(PROGRAM, devtype, **kwargs)
    assert str(raised.value) == text


def test_index_beyond_31_bits_names_index_and_its_range():
    vesl.compile_vesl(PROGRAM, "KELMDI4", index=2**31 - 1)
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(PROGRAM, "KELMDI4", index=2**31)
    assert str(raised.value) == "'index' must be between 0 and 2147483647."


def test_negative_index_is_refused_by_the_binding():
    with pytest.raises(TypeError):
        vesl.compile_vesl(PROGRAM, "KELMDI4", index=-1)


def test_python_errors_pass_through_unchanged():
    with pytest.raises(TypeError):
        vesl.compile_vesl(PROGRAM, "KELMDI4", filename=object())

    def failing_options():
        yield "ME"
        raise ValueError("from the iterable")
    with pytest.raises(ValueError, match="^from the iterable$"):
        vesl.compile_vesl(PROGRAM, "KELMDI4", options=failing_options())

    class NoIterator:
        def __iter__(self):
            raise ValueError("no iterator")
    with pytest.raises(ValueError, match="^no iterator$"):
        vesl.compile_vesl(PROGRAM, "KELMDI4", options=NoIterator())


OPTIONS_TYPE = "'options' must be a string or an iterable of strings, "


@pytest.mark.parametrize("options, reason", [
    (None, "not 'NoneType'."),
    (5, "not 'int'."),
    ([1, 2], "but item 0 is of type 'int'."),
    (("ME", None), "but item 1 is of type 'NoneType'."),
])
def test_options_of_a_wrong_type_name_the_argument(options, reason):
    with pytest.raises(TypeError) as raised:
        vesl.compile_vesl(PROGRAM, "KELMDI4", options)
    assert str(raised.value) == OPTIONS_TYPE + reason


def test_unknown_keywords_and_accepted_spellings():
    for kwargs in ({"unknown": [1, 2]}, {"deep": nested(31)}, {"sequencer": "AuTo"}, {"sequencer": "SG"},
                   {"samplerate": None}, {"filename": "x"}):
        image, report = vesl.compile_vesl(PROGRAM, "KELMDI4", **kwargs)
        assert image and set(report) == {"messages", "maxelfsize"}


class ArrayOfText(str):
    """A text that says it has a dimension, as array types do."""
    ndim = 1


class BadDimension:
    ndim = "one"


@pytest.mark.parametrize("options, maxelf", [
    ("ME\nPC", 0x80000000),
    ("me", 0x80000000),
    (["ME", "PC"], 0x80000000),
    (("me", "pc"), 0x80000000),
    (b"ME", 0x80000000),
    ("", 0x10000000),
    ([], 0x10000000),
    # An object with a dimension is iterated, never taken as one text.
    (ArrayOfText("ME"), 0x10000000),
])
def test_options_as_text_list_or_tuple(options, maxelf):
    # Only VANTOR's largest image depends on an option (ME).
    _, report = vesl.compile_vesl(PROGRAM, "VANTOR8", options, samplerate=2.4e9)
    assert report["maxelfsize"] == maxelf


def test_options_dimension_must_be_an_integer():
    with pytest.raises(RuntimeError):
        vesl.compile_vesl(PROGRAM, "KELMDI4", BadDimension())


def test_kelmfo_sequencer_kind_picks_the_target():
    _, qa = vesl.compile_vesl(PROGRAM, "KELMFO", sequencer="qa")
    _, sg = vesl.compile_vesl(PROGRAM, "KELMFO", sequencer="sg")
    assert qa["maxelfsize"] == sg["maxelfsize"] == 0x80000000


DOCSTRING_LINES = [
    "Compile the sequencer code.",
    "",
    "This function is a purely static function that does not require an",
    "active connection to a Data Server.",
    "",
    ".. versionadded:: 22.08",
    "",
    "Args:",
    "    code: Vesl input",
    "    devtype: target device type, e.g., VANTOR8, KELMFO",
    "    options: list of device options, or string of",
    "        options separated by newlines as returned by node",
    "        /dev.../features/options.",
    "    index: index of the AWG core",
    "    samplerate: target sample rate of the sequencer",
    "        Mandatory and only respected for VANTOR. Should match the",
    "        value set on the device:",
    "        `/dev.../system/clocks/sampleclock/freq`.",
    "    sequencer: one of 'qa', 'sg', or 'auto'.",
    "        Mandatory for KELMFO.",
    "    wavepath: path to directory with waveforms. Defaults to",
    "        path used by Tessel UI or AWG Module.",
    "    waveforms: list of CSV waveform files separated by ';'.",
    "        Defaults to an empty list. Set to `None` to include",
    "        all CSV files in `wavepath`.",
    "    filename: name of embedded ELF filename.",
    "",
    "Returns:",
    "    Tuple (elf, extra) of binary ELF data for sequencer and extra",
    "    dictionary with compiler output.",
]


def test_docstring_follows_the_signature_line():
    signature, rest = vesl.compile_vesl.__doc__.split("\n", 1)
    assert signature.startswith("compile_vesl(code: str, devtype: str, options")
    assert rest.lstrip("\n").startswith("".join(line + "\n" for line in DOCSTRING_LINES))
