#!/usr/bin/env python3
"""The report's time-domain columns, RR series, notes and workbook, checked
against a second implementation: the formulas below are written from their
definitions in plain Python (exact fractions where a boundary matters), not
taken from the program. The frequency bands, Poincare deviations, sample
entropy and DFA are computed with NumPy and SciPy (SciPy's CubicSpline and
welch), and the artefact classes and their correction in plain Python from
the published rules. The workbook is read back with openpyxl, cell by cell,
against the CSV table of the same run.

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

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.signal import welch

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


# The frequency bands: spline at 4 Hz, Welch, trapezoids over closed bands.
def expected_bands(rr):
    rr = np.asarray(rr, dtype=float)
    if len(rr) < 4 or np.any(rr <= 0):
        return None
    t = np.cumsum(rr) / 1000
    k = 0
    times = []
    while t[0] + k * 0.25 < t[-1]:
        times.append(t[0] + k * 0.25)
        k += 1
    if len(times) < 2:
        return None
    x = CubicSpline(t, rr, bc_type="not-a-knot")(np.array(times))
    x = x - x.mean()
    seg = min(1200, len(x))
    f, p = welch(x, fs=4, window="hann", nperseg=seg, noverlap=seg // 2, nfft=seg, detrend=False,
                 scaling="density", return_onesided=True, average="mean")

    def band(lo, hi):
        mask = (f >= lo - 1e-9) & (f <= hi + 1e-9)
        return float(np.trapz(p[mask], f[mask])) if mask.sum() > 1 else 0.0

    vlf, lf, hf = band(0, 0.04), band(0.04, 0.15), band(0.15, 0.4)
    return {
        "vlf_ms2": vlf, "lf_ms2": lf, "hf_ms2": hf,
        "lf_hf": lf / hf if hf > 0 else None,
        "lf_nu": 100 * lf / (lf + hf) if lf + hf > 0 else None,
        "hf_nu": 100 * hf / (lf + hf) if lf + hf > 0 else None,
    }


def expected_sampen(rr):
    x = np.asarray(rr, dtype=float)
    n, m = len(x), 2
    if n < 4:
        return None
    r = 0.2 * np.std(x, ddof=1)

    def pairs(length):
        t = np.array([x[i:i + length] for i in range(n - m)])
        d = np.max(np.abs(t[:, None, :] - t[None, :, :]), axis=2)
        return (np.count_nonzero(d <= r) - len(t)) // 2

    a, b = pairs(m + 1), pairs(m)
    return math.log(b / a) if a > 0 and b > 0 else None


def expected_dfa(rr):
    x = np.asarray(rr, dtype=float)
    if len(x) < 16:
        return None
    profile = np.cumsum(x - x.mean())
    sizes, fluctuations = [], []
    for n in range(4, 17):
        boxes = len(x) // n
        y = profile[:boxes * n].reshape(boxes, n).T
        design = np.vstack([np.arange(n), np.ones(n)]).T
        coef = np.linalg.lstsq(design, y, rcond=None)[0]
        f = math.sqrt(np.mean((y - design @ coef) ** 2))
        if f <= 1e-9 * abs(x.mean()):  # lines fit every box, but for rounding
            return None
        sizes.append(math.log(n))
        fluctuations.append(math.log(f))
    return float(np.polyfit(sizes, fluctuations, 1)[0])


def expected_compared(rr):
    x = np.asarray(rr, dtype=float)
    values = {
        "min_hr": 60000 / x.max() if x.max() > 0 else None,
        "max_hr": 60000 / x.min() if x.min() > 0 else None,
        "sd1_ms": float(np.std(np.diff(x) / math.sqrt(2), ddof=1)) if len(x) >= 3 else None,
        "sd2_ms": float(np.std((x[1:] + x[:-1]) / math.sqrt(2), ddof=1)) if len(x) >= 3 else None,
        "sampen": expected_sampen(x),
        "dfa_a1": expected_dfa(x),
    }
    bands = expected_bands(x)
    for column in ("vlf_ms2", "lf_ms2", "hf_ms2", "lf_hf", "lf_nu", "hf_nu"):
        values[column] = bands[column] if bands else None
    return values


BAND_COLUMNS = ("vlf_ms2", "lf_ms2", "hf_ms2", "lf_hf", "lf_nu", "hf_nu")


def check_compared(row, rr, what):
    for column, value in expected_compared(rr).items():
        cell = row[column]
        if value is None:
            check(cell == "", f"{what}: {column} is '{cell}', expected empty")
            continue
        if column in BAND_COLUMNS:
            good = cell != "" and math.isclose(float(cell), value, rel_tol=1e-6, abs_tol=1e-9)
        else:
            good = cell != "" and math.isclose(float(cell), value, rel_tol=1e-9, abs_tol=1e-9)
        check(good, f"{what}: {column} is '{cell}', expected {value!r}")


# The artefact classes after Lipponen and Tarvainen (2019), by the rules as
# the README states them, with plain loops and sorts.
def quantile(sorted_values, q):
    at = q * (len(sorted_values) - 1)
    below = math.floor(at)
    if below + 1 >= len(sorted_values):
        return sorted_values[below]
    return sorted_values[below] + (at - below) * (sorted_values[below + 1] - sorted_values[below])


def centred(values, width, q):
    half = width // 2
    return [quantile(sorted(values[max(0, j - half):j + half + 1]), q) for j in range(len(values))]


def thresholds(values):
    magnitude = [abs(v) for v in values]
    q1, q3 = centred(magnitude, 91, 0.25), centred(magnitude, 91, 0.75)
    return [5.2 * max((b - a) / 2, 0.5) for a, b in zip(q1, q3)]


def expected_classes(rr):
    n = len(rr)
    drr = [0.0] + [rr[j] - rr[j - 1] for j in range(1, n)]
    th1 = thresholds(drr)
    med = centred(list(rr), 11, 0.5)
    mrr = [(x - m) * (2 if x < m else 1) for x, m in zip(rr, med)]
    th2 = thresholds(mrr)

    def d(j):
        return drr[j] / th1[j] if 0 <= j < n else 0.0

    classes = ["normal"] * n
    j = 0
    while j < n:
        dj, mj = d(j), mrr[j] / th2[j]
        if abs(dj) > 1 or abs(mj) > 3:
            s12 = max(d(j - 1), d(j + 1)) if dj > 0 else min(d(j - 1), d(j + 1))
            s22 = min(d(j + 1), d(j + 2)) if dj >= 0 else max(d(j + 1), d(j + 2))
            is_long, is_short = dj > 1 and s22 < -1, dj < -1 and s22 > 1
            if (dj > 1 and s12 < -0.13 * dj - 0.17) or (dj < -1 and s12 > -0.13 * dj + 0.17):
                classes[j] = "ectopic"
            elif is_long or is_short or abs(mj) > 3:
                if is_short and j + 1 < n and abs(rr[j] + rr[j + 1] - med[j]) < th2[j]:
                    classes[j] = "extra"
                    j += 1
                elif is_long and abs(rr[j] / 2 - med[j]) < th2[j]:
                    classes[j] = "missed"
                else:
                    classes[j] = "long_short"
        j += 1
    return classes


def expected_corrected(rr, classes):
    out, replace = [], []
    j = 0
    while j < len(rr):
        c = classes[j]
        if c == "missed":
            out += [rr[j] / 2, rr[j] / 2]
            replace += [False, False]
        elif c == "extra":
            out.append(rr[j] + rr[j + 1])
            replace.append(False)
            j += 1
        else:
            out.append(rr[j])
            replace.append(c in ("ectopic", "long_short"))
        j += 1
    fixed = list(out)
    for k, r in enumerate(replace):
        if not r:
            continue
        left = next((i for i in range(k - 1, -1, -1) if not replace[i]), None)
        right = next((i for i in range(k + 1, len(out)) if not replace[i]), None)
        if left is not None and right is not None:
            fixed[k] = out[left] + (out[right] - out[left]) * (k - left) / (right - left)
        elif left is not None or right is not None:
            fixed[k] = out[left if left is not None else right]
    return fixed


def check_classes(row, classes, what):
    for name in ("ectopic", "long_short", "missed", "extra"):
        column = "artefacts_" + name
        check(row[column] == str(classes.count(name)), f"{what}: {column} is '{row[column]}', expected {classes.count(name)}")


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
    check_compared(row, rr, what)
    for column, value in expected_time_domain(rr).items():
        cell = row[column]
        if value is None:
            check(cell == "", f"{what}: {column} is '{cell}', expected empty")
        else:
            check(cell != "" and close(float(cell), value), f"{what}: {column} is '{cell}', expected {value!r}")


# The note's parts that say why a compared column is empty or short; the
# reading's and the windows' parts come before them.
MEASURES_NOTES = ("no ", "LF and VLF over ", "VLF over ")


def reading_note(note):
    return "; ".join(p for p in note.split("; ") if not p.startswith(MEASURES_NOTES)) if note else ""


def read_real(name):
    with open(os.path.join(REAL_SERIES, name)) as f:
        return [int(line) for line in f if line.strip()]


def main():
    work = tempfile.mkdtemp(prefix="beat-hrv-")
    try:
        series_checks(work)
        whole_and_corrected_checks(work)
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
            seconds = sum(window) / 1000
            check(("LF and VLF over" in row["note"]) == (seconds < 120) and
                  ("VLF over" in row["note"]) == (seconds < 300), f"{what}: {seconds} s, note '{row['note']}'")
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


# Each real series whole, as read and corrected, against the second
# implementation; and the Excel dialect holds the same cells.
def whole_and_corrected_checks(work):
    names = sorted(n for n in os.listdir(REAL_SERIES) if n.endswith(".rr"))
    for name in names:
        shutil.copy(os.path.join(REAL_SERIES, name), os.path.join(work, name))
    status, plain, err = run(["--window=all"] + names, work)
    check(status == 0, f"--window=all: status {status}: {err}")
    status, fixed, err = run(["--window=all", "--correct"] + names, work)
    check(status == 0, f"--correct: status {status}: {err}")
    plain_rows, fixed_rows = table(plain)[0], table(fixed)[0]
    check(len(plain_rows) == len(names) and len(fixed_rows) == len(names), "--window=all: one row per file")
    corrected_any = False
    for name, row, corrected in zip(names, plain_rows, fixed_rows):
        rr = read_real(name)
        classes = expected_classes(rr)
        check_classes(row, classes, f"{name} whole")
        check_classes(corrected, classes, f"{name} corrected")
        check_measures(row, rr, f"{name} whole")
        repaired = expected_corrected(rr, classes)
        corrected_any |= repaired != rr
        check_compared(corrected, repaired, f"{name} corrected")
        for column, value in expected_time_domain(repaired).items():
            if column == "artefacts":
                value = expected_time_domain(rr)["artefacts"]  # counted as read
            cell = corrected[column]
            check(value is None and cell == "" or cell != "" and close(float(cell), value),
                  f"{name} corrected: {column} is '{cell}', expected {value!r}")
        total = sum(c != "normal" for c in classes)
        said = f"{total} interval{'s' if total != 1 else ''} corrected ("
        check((said in corrected["note"]) == (total > 0) and " corrected (" not in row["note"],
              f"{name}: notes '{corrected['note']}' '{row['note']}'")
    check(corrected_any, "no real series had an artefact to correct")

    status, excel, err = run(["--window=all", "--csv=excel"] + names, work)
    check(status == 0 and excel.startswith("\ufeff"), f"--csv=excel: status {status}, starts {excel[:3]!r}")
    excel_rows = list(csv.reader(io.StringIO(excel[1:], newline=""), delimiter=";"))
    _, plain_cells = table(plain)
    check(len(excel_rows) == len(plain_cells), "--csv=excel: rows")
    for erow, prow in zip(excel_rows, plain_cells):
        for e, p, column in zip(erow, prow, plain_cells[0]):
            numeric = column not in ("path", "error", "note")
            check(e == (p.replace(".", ",") if numeric else p), f"--csv=excel: {column} '{e}' for '{p}'")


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
        check(reading_note(row["note"]) == note, f"{name}: note '{row['note']}', expected '{note}'")
        check(row["first_interval"] == "1", f"{name}: first_interval {row['first_interval']}")
        check_measures(row, series, name)
    # Standard input: a record by its CR LF lines, else an RR series.
    for stdin, note in ((b"812 \r\n790 \r\n", cases[1][3]),
                        (b"812\n790\n" * 60, "intervals 101 to 120 are in no window")):
        status, out, err = run(["-"], work, stdin)
        rows, _ = table(out)
        check(status == 0 and rows[0]["path"] == "-" and reading_note(rows[0]["note"]) == note,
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
