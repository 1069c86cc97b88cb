"""Compile errors and warnings as compile_vesl reports them: a failed
compilation raises with every error line, a successful one returns its
warnings in the report, and neither depends on the source being UTF-8."""

import pytest

import _vesl_compiler as vesl

FAILURES = [
    # (program, lines the report must hold)
    ("var x = ;\n", ["Compiler Error (line: 1): "]),
    ("var i = 0;\ni = 1 +;\n", ["Compiler Error (line: 2): "]),
    ("var a = 1;\nb = 2;\nc = 3;\n", ["Compiler Error (line: 2): ", "Compiler Error (line: 3): "]),
    ("while (true) {\n", ["Compiler Error"]),
    ("noSuchFunction(1);\n", ["Compiler Error (line: 1): "]),
    # Text after a NUL character is never dropped unseen.
    ("var a = 1;\nvar b = 2;\x00playWave(1, w);\n",
     ["Compiler Error (line: 2): Unexpected NUL character"]),
    ("wave w = zeros(64);\n// \x00\nplayWave(1, w);\n",
     ["Compiler Error (line: 2): Unexpected NUL character"]),
]


@pytest.mark.parametrize("code, lines", FAILURES)
def test_compile_errors_raise_with_the_whole_report(code, lines):
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(code, "KELMDI4")
    text = str(raised.value)
    assert text.startswith("Compilation failed: ")
    report = text[len("Compilation failed: "):]
    for line in lines:
        assert line in report
    assert report.endswith("\n")
    # Line by line in report order.
    assert [line for line in report.splitlines() if line.startswith("Compiler Error")]


@pytest.mark.parametrize("code", ["var x = ;", "}", "var 1x = 2;", "/* never closed", "\"open"])
def test_syntax_error_never_gives_an_image(code):
    with pytest.raises(RuntimeError, match="^Compilation failed: "):
        vesl.compile_vesl(code, "RASKKA")


@pytest.mark.parametrize("code", ["", "// only a comment\n", "\n\n"])
def test_program_without_statements_is_not_an_image(code):
    with pytest.raises(RuntimeError, match="^Compilation failed: "):
        vesl.compile_vesl(code, "KELMDI4")


WARNINGS = [
    ("var i = 0;\nswitch (i) {}\n",
     "Warning (line: 2): switch statement contains no case statements and will, therefore, "
     "be ignored\n"),
    ("void f() { return; i = 1; }\nvar i = 0;\nf();\n",
     "Warning (line: 1): this command will never be reached\n"),
]


@pytest.mark.parametrize("code, report", WARNINGS)
def test_warnings_reach_the_report_of_a_successful_compile(code, report):
    image, result = vesl.compile_vesl(code, "KELMDI4")
    assert image
    assert result["messages"] == report


def test_source_bytes_that_are_not_utf8():
    # The source may be given as bytes; a message quoting them must not turn a
    # success into a decoding error, nor a failure into anything but RuntimeError.
    image, report = vesl.compile_vesl(b'var i = 0;\nswitch (i) {}\n// \xff\xfe\n', "KELMDI4")
    assert image and report["messages"].startswith("Warning (line: 2)")
    for code in (b'var x\xff = 1;\n', b'wave w = "a\xff";\n'):
        with pytest.raises(RuntimeError) as raised:
            vesl.compile_vesl(code, "KELMDI4")
        assert str(raised.value).startswith("Compilation failed: ")
    assert "no waveform with the name 'a\ufffd' found" in str(raised.value)


def test_message_built_ins_quote_text_that_is_not_utf8():
    code = b'var i = 0;\ninfo("caf\xe9 %d", 1);\n'
    image, report = vesl.compile_vesl(code, "KELMDI4")
    assert image
    assert report["messages"] == "Info (line: 2): caf\ufffd 1\n"
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(b'var i = 0;\nerror("caf\xe9");\n', "KELMDI4")
    assert str(raised.value) == "Compilation failed: Compiler Error (line: 2): caf\ufffd\n"


# ---- Argument numbers of message texts ----

MISSING_ARGUMENT = "function '{}' expected more arguments with the given string"


# A text that names an argument the call does not give is refused, however
# large the number: one too large for 32 bits used to wrap to an argument
# that is there (4294967297 to the first), or overflow the formatter.
@pytest.mark.parametrize("builtin", ["info", "error"])
@pytest.mark.parametrize("text, values", [
    ("%2%", "1"),
    ("%2147483647%", "1"),
    ("%2147483648%", "1"),
    ("%4294967296%", "1"),
    ("%4294967297%", "1"),
    ("%4294967298%", "1, 2"),
    ("%22222222222%", "1"),
    ("%1% %99999999999999999999999999%", "1"),
    ("%4294967297$d", "1"),
    ("%|4294967297$x|", "1"),
    ("%1$d %8589934593$s", "1"),
])
def test_a_text_naming_a_missing_argument_is_refused(builtin, text, values):
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(f'var i = 0;\n{builtin}("{text}", {values});\n', "KELMDI4")
    assert str(raised.value) == (
        "Compilation failed: Compiler Error (line: 2): " + MISSING_ARGUMENT.format(builtin) + "\n")


# A field wider than a text can sensibly be, or a precision as long, is
# refused before anything is printed: a width of a billion made a message of
# a gigabyte, and a longer number overflowed inside the formatter.
@pytest.mark.parametrize("builtin", ["info", "error"])
@pytest.mark.parametrize("text", [
    "%1000000000d", "%.1000000000f", "%1$1000000000d", "%|1$.1000000000|",
    "%100001d", "%99999999999999999999999d", "%|1000000000T*|",
])
def test_a_field_too_wide_to_print_is_refused(builtin, text):
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl(f'var i = 0;\n{builtin}("{text}", 1);\n', "KELMDI4")
    assert str(raised.value) == (
        "Compilation failed: Compiler Error (line: 2): "
        f"function '{builtin}' can't interpret the format of the given string\n")


def test_the_widest_field_allowed_prints_in_full():
    _, report = vesl.compile_vesl('info("%100000d|", 7);\n', "KELMDI4")
    assert report["messages"] == "Info (line: 1): " + " " * 99999 + "7|\n"


# Every form the formatter takes keeps formatting as it did.
@pytest.mark.parametrize("text, values, shown", [
    ("%1% of %2%", "3, 4", "3 of 4"),
    ("%2% then %1%", "3, 4", "4 then 3"),
    ("%1$d/%2$x", "10, 255", "10/ff"),
    ("%|2$5|%|1$-4|.", "1, 2", "    21   ."),
    ("%05d%%", "42", "00042%"),
    ("%.3f", "2.5", "2.500"),
    ("%s and %s", '"a", "b"', "a and b"),
    ("%12d|", "4294967297", "  4294967297|"),
    ("100%% of %1%", "7", "100% of 7"),
])
def test_format_texts_the_formatter_takes_format_as_before(text, values, shown):
    _, report = vesl.compile_vesl(f'var i = 0;\ninfo("{text}", {values});\n', "KELMDI4")
    assert report["messages"] == f"Info (line: 2): {shown}\n"
