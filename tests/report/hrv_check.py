#!/usr/bin/env python3
"""The report's time-domain columns, RR series, notes and workbook, checked
against a second implementation: the formulas below are written from their
definitions in plain Python (exact fractions where a boundary matters), not
taken from the program. The workbook is read back with openpyxl, cell by
cell, against the CSV table of the same run.

Usage: hrv_check.py BEATREPORT RR_FOLDER
"""

import csv
import io
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from fractions import Fraction

BINARY = os.path.abspath(sys.argv[1])
REAL_SERIES = sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)


# ------------------------------------------------------------- the formulas

BIN = Fraction(1000, 128)


def triangular_index(rr):
    longest = Fraction(max(rr))
    edges = math.ceil(longest / BIN)  # the first edge at or above the longest
    if edges < 1:
        return None
    counts = [0] * edges
    for x in rr:
        x = Fraction(x)
        if x < 0:
            continue
        k = min(math.floor(x / BIN), edges - 1)  # the last bin is closed on the right
        counts[k] += 1
    return len(rr) / max(counts) if max(counts) else None


def expected_time_domain(rr):
    n = len(rr)
    d = [b - a for a, b in zip(rr, rr[1:])]
    return {
        "mean_nn_ms": statistics.fmean(rr),
        "sdnn_ms": statistics.stdev(rr),
        "rmssd_ms": math.sqrt(statistics.fmean([x * x for x in d])),
        "sdsd_ms": statistics.stdev(d),
        "pnn50": 100 * sum(abs(x) > 50 for x in d) / n,
        "pnn20": 100 * sum(abs(x) > 20 for x in d) / n,
        "hti": triangular_index(rr),
        "mean_hr_inst": statistics.fmean([60000 / x for x in rr]) if all(x > 0 for x in rr) else None,
        # Malik: more than 20 % away from the interval before.
        "artefacts": sum(abs(Fraction(b) - Fraction(a)) > Fraction(a) / 5 for a, b in zip(rr, rr[1:])),
    }


def whole_ms(x):
    return math.floor(x + 0.5)  # halves away from zero; intervals are never negative


# ------------------------------------------------------------ running it

def run(args, cwd, stdin=b""):
    p = subprocess.run([BINARY] + args, cwd=cwd, input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def table(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return [dict(zip(rows[0], r)) for r in rows[1:]], rows


def record_bytes(values):
    return "".join(f"{v} \r\n" for v in values).encode()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def check_measures(row, rr, what):
    for column, value in expected_time_domain(rr).items():
        cell = row[column]
        if value is None:
            check(cell == "", f"{what}: {column} is '{cell}', expected empty")
        else:
            check(cell != "" and close(float(cell), value), f"{what}: {column} is '{cell}', expected {value!r}")


def read_real(name):
    with open(os.path.join(REAL_SERIES, name)) as f:
        return [int(line) for line in f if line.strip()]


def main():
    work = tempfile.mkdtemp(prefix="beat-hrv-")
    try:
        series_checks(work)
        record_checks(work)
        input_checks(work)
        workbook_checks(work)
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


# The RR series: windows, fractions, seconds, headers and comments, and the
# whole-millisecond columns equal to those of a record of the rounded window.
def series_checks(work):
    real = read_real("nsr2db-nsr004-elderly-ectopic-long.rr")
    fractional = [700 + 37.25 * math.sin(i / 3) + (i % 7) * 0.125 for i in range(230)]
    seconds = [0.6 + 0.05 * ((i * 7) % 11) + 0.0005 for i in range(130)]
    series = {
        "rr/real.rr": real,
        "rr/fractional.csv": fractional,
        "secs/seconds.txt": [x * 1000 for x in seconds],
    }
    text = "\ufeffRR\r\n# exported by hand\r\n\r\n" + "".join(
        f"{x!r}{'  # a note' if i % 50 == 3 else ''}\r\n" for i, x in enumerate(fractional))
    write(os.path.join(work, "rr/fractional.csv"), text)
    write(os.path.join(work, "rr/real.rr"), "".join(f"{v}\n" for v in real))
    write(os.path.join(work, "secs/seconds.txt"), "rr_s\n" + "".join(f"{x!r}\n" for x in seconds))

    runs = [(["--rr", "rr"], ["rr/fractional.csv", "rr/real.rr"], 100, 100),
            (["--unit=s", "secs/seconds.txt"], ["secs/seconds.txt"], 100, 100),
            (["--window", "50", "--step", "25", "rr/fractional.csv"], ["rr/fractional.csv"], 50, 25)]
    for args, files, length, step in runs:
        status, out, err = run(args, work)
        check(status == 0, f"{args}: status {status}: {err}")
        rows, _ = table(out)
        expected = []
        for name in files:
            rr = series[name]
            starts = list(range(0, len(rr) - length + 1, step))
            for s in starts:
                expected.append((name, s, rr[s:s + length], s == starts[-1] and s + length < len(rr), len(rr)))
        check(len(rows) == len(expected), f"{args}: {len(rows)} rows, expected {len(expected)}")
        for row, (name, start, window, left_over, count) in zip(rows, expected):
            what = f"{args} {name} from {start + 1}"
            check(row["path"] == name, f"{what}: path {row['path']}")
            check(row["first_interval"] == str(start + 1), f"{what}: first_interval {row['first_interval']}")
            check(row["error"] == "", f"{what}: error {row['error']}")
            check_measures(row, window, what)
            tail = f"intervals {start + length + 1} to {count} are in no window"
            check((tail in row["note"]) == left_over, f"{what}: note '{row['note']}'")
            if length != 100:
                check(row["amo"] == "" and "windows of 100" in row["note"], f"{what}: amo '{row['amo']}'")
            else:
                # The same window as a record of whole milliseconds.
                record = os.path.join(work, "as-record", "Vexa1.dat")
                write(record, record_bytes([whole_ms(x) for x in window]))
                _, rec_out, _ = run([record], work)
                rec, _ = table(rec_out)
                for column in ("amo", "mo", "dx", "ivr", "papr", "vpr", "in", "sm", "hr", "n_classified",
                               "min_ms", "max_ms", "range_s", "median_s", "si_median_range", "si_sqrt"):
                    check(row[column] == rec[0][column], f"{what}: {column} {row[column]} != {rec[0][column]}")


# Records: the time-domain columns over the 100 intervals the reading rules
# give, and a note wherever the rules filled in or left out.
def record_checks(work):
    clean = [800 + (i * 37) % 120 for i in range(100)]
    cases = [
        ("Vexa1.dat", record_bytes(clean), clean, ""),
        ("Vexa2.dat", b"812 \r\n790 \r\n", [812] + [790] * 99,
         "the file holds 2 numbers; intervals 3 to 100 repeat the last, 790"),
        ("Vexa3.dat", b"812 790 abc 5", [812] + [790] * 99,
         "the file holds 2 numbers, then text that is no number at byte 9; intervals 3 to 100 repeat the last, 790"),
        ("Vexa4.dat", record_bytes(list(range(600, 936))), list(range(600, 700)),
         "the file holds 336 numbers; the first 100 are used, the other 236 ignored"),
        ("Vexa5.dat", b"", [0] * 100, "the file holds no number; all 100 intervals are 0"),
        ("Vexa6.dat", record_bytes([70000] + clean[1:]), [70000 - 65536] + clean[1:],
         "1 number outside -32768..32767 taken modulo 65536"),
        ("Vexa7.dat", b"812 \x1a 5", [812] * 100,
         "the file holds 1 number, then byte 26, which ends the data; intervals 2 to 100 repeat the last, 812"),
        ("Vexa8.dat", record_bytes(clean) + b"stop", clean, "text that is no number at byte 601 and all after it ignored"),
        # A negative interval lies in no bin and has no rate.
        ("Vexa9.dat", record_bytes([-800] + [800] * 99), [-800] + [800] * 99, ""),
    ]
    for name, data, _, _ in cases:
        write(os.path.join(work, "recs", name), data)
    status, out, err = run(["recs"], work)
    check(status == 0, f"records: status {status}: {err}")
    rows, _ = table(out)
    check([r["path"] for r in rows] == ["recs/" + c[0] for c in cases], f"records: paths {[r['path'] for r in rows]}")
    for row, (name, _, series, note) in zip(rows, cases):
        check(row["note"] == note, f"{name}: note '{row['note']}', expected '{note}'")
        check(row["first_interval"] == "1", f"{name}: first_interval {row['first_interval']}")
        check_measures(row, series, name)
    # Standard input: a record by its CR LF lines, else an RR series.
    for stdin, note in ((b"812 \r\n790 \r\n", cases[1][3]),
                        (b"812\n790\n" * 60, "intervals 101 to 120 are in no window")):
        status, out, err = run(["-"], work, stdin)
        rows, _ = table(out)
        check(status == 0 and rows[0]["path"] == "-" and rows[0]["note"] == note,
              f"stdin {stdin[:12]!r}: {status} {err} {rows}")
    status, out, err = run(["-"], work, b"812\n790\n" * 60)
    check_measures(table(out)[0][0], [812, 790] * 50, "stdin series")


# Bad input: each file an error row that says what is wrong and where, the
# others still read; and a run with nothing to read fails, saying why.
def input_checks(work):
    bad = [
        ("bad/word.rr", "800\n810\nabc\n", "line 3: 'abc' is no number"),
        ("bad/seconds.rr", "0.953\n0.950\n" * 60,
         "line 1: 0.953 ms is no heartbeat interval; every value is below 10, as intervals in seconds are: "
         "read them with --unit=s"),
        ("bad/negative.rr", "800\n-5\n", "line 2: '-5' is no interval (0 to 32767 ms)"),
        ("bad/short.rr", "800\n" * 36, "only 36 intervals, fewer than a window of 100 (--window)"),
        ("bad/empty.txt", "# nothing\n\n", "no intervals"),
        ("bad/comma.csv", "800,5\n790,1\n", "line 1: '800,5' is no number"),
        ("bad/twoheaders.csv", "RR\nms\n800\n", "line 2: 'ms' is no number"),
        ("bad/huge.rr", "800\n40000\n", "line 2: '40000' is no interval (0 to 32767 ms)"),
    ]
    for name, text, _ in bad:
        write(os.path.join(work, name), text)
    write(os.path.join(work, "bad/Vexa1.dat"), record_bytes([800] * 100))
    status, out, err = run(["--rr", "bad"], work)
    check(status == 1, f"bad inputs: status {status}")
    rows = {r["path"]: r for r in table(out)[0]}
    for name, _, error in bad:
        row = rows.get(name, {})
        check(row.get("error") == error, f"{name}: error '{row.get('error')}', expected '{error}'")
        check(f"beatreport: {name}: {error}\n" in err, f"{name}: not on standard error: {err}")
    check(rows.get("bad/Vexa1.dat", {}).get("error") == "", "the good record among bad series")

    write(os.path.join(work, "only-rr/a.rr"), "800\n" * 100)
    write(os.path.join(work, "nothing/notes.md"), "x")
    for args, words in ((["only-rr"], ["no record files found", "1 file named as an RR series", "--rr"]),
                        (["-r", "nothing"], ["no record files found", "Vexa<number>.dat"]),
                        (["--rr", "nothing"], ["no record files or RR series found", "--recursive"])):
        status, out, err = run(args, work)
        check(status == 1 and out == "", f"{args}: status {status}, output '{out[:40]}'")
        for w in words:
            check(w in err, f"{args}: '{w}' not in '{err}'")


# The workbook holds the CSV table's cells, numbers as numbers.
def workbook_checks(work):
    import openpyxl

    args = ["--rr", "recs", "bad", "rr"]
    _, csv_out, _ = run(args, work)
    _, csv_rows = table(csv_out)
    status, out, err = run(["-o", "class.xlsx"] + args, work)
    check(status == 1 and out == "", f"workbook: status {status}, {err}")
    book = openpyxl.load_workbook(os.path.join(work, "class.xlsx"))
    sheet = book.worksheets[0]
    check(sheet.freeze_panes == "A2", f"workbook: frozen at {sheet.freeze_panes}")
    cells = [list(r) for r in sheet.iter_rows()]
    check(len(cells) == len(csv_rows), f"workbook: {len(cells)} rows, CSV {len(csv_rows)}")
    header = csv_rows[0]
    for r, (xrow, crow) in enumerate(zip(cells, csv_rows)):
        check(len(xrow) == len(crow), f"workbook row {r}: {len(xrow)} cells")
        for cell, text in zip(xrow, crow):
            where = f"workbook {cell.coordinate} ({header[cell.column - 1]})"
            if text == "":
                check(cell.value is None, f"{where}: {cell.value!r}, expected empty")
            elif r > 0 and header[cell.column - 1] not in ("path", "error", "note"):
                # The library writes 16 significant digits, a double 17.
                check(cell.data_type == "n" and math.isclose(cell.value, float(text), rel_tol=1e-15),
                      f"{where}: {cell.value!r} ({cell.data_type}), expected the number {text}")
            else:
                check(cell.value == text, f"{where}: {cell.value!r}, expected {text!r}")
        error = crow[header.index("error")]
        if r > 0:
            fill = xrow[0].fill.fgColor.rgb if xrow[0].fill is not None else None
            shaded = isinstance(fill, str) and fill.endswith("FFC7CE")
            check(shaded == (error != ""), f"workbook row {r + 1}: fill {fill}, error '{error}'")
    widths = {header[i]: sheet.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width
              for i in range(len(header))}
    check(widths["path"] >= len("recs/Vexa1.dat") and widths["note"] >= 40 and widths["amo"] >= 8,
          f"workbook widths {widths}")
    check(all(w <= 62 for w in widths.values()), f"workbook widths {widths}")
    # A file name that is not UTF-8, with a control character: escaped in
    # the sheet, which would otherwise be no valid XML.
    odd = os.path.join(work.encode(), b"odd\xff\x01")
    write(os.path.join(odd, b"Vexa1.dat"), record_bytes([800] * 100))
    status, _, err = run(["-o", "odd.xlsx", "odd\udcff\x01"], work)
    check(status == 0, f"odd names: {status} {err}")
    cell = openpyxl.load_workbook(os.path.join(work, "odd.xlsx")).worksheets[0]["A2"].value
    check(cell == "odd\\xFF\\x01/Vexa1.dat", f"odd names: {cell!r}")
    # A name that would start a formula: the CSV marks it as text, the
    # workbook holds it as a string cell as it is.
    write(os.path.join(work, "=1+1", "Vexa1.dat"), record_bytes([800] * 100))
    status, _, err = run(["-o", "formula.xlsx", "=1+1"], work)
    cell = openpyxl.load_workbook(os.path.join(work, "formula.xlsx")).worksheets[0]["A2"]
    check(status == 0 and cell.value == "=1+1/Vexa1.dat" and cell.data_type == "s",
          f"formula names: {status} {err} {cell.value!r} ({cell.data_type})")
    check(sorted(os.listdir(work)).count("class.xlsx") == 1 and not any(n.startswith(".class") for n in os.listdir(work)),
          f"workbook: left over {os.listdir(work)}")


if __name__ == "__main__":
    sys.exit(main())
