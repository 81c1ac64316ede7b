#!/usr/bin/python3
"""Checks a butteraugli program against the distances Debian's butteraugli_main gave.

    agreement.py PROGRAM [--pairs DIR] [--report FILE]
    agreement.py --record PROGRAM [--pairs DIR] [--jobs N]

Remakes the pairs with make-pairs.py (or takes them from DIR, made by it before), runs
`PROGRAM REFERENCE DISTORTED` on every row of butteraugli-distances.tsv and compares the
distance on the first line of its report with the table's. It passes when the mean absolute
difference is at most 0.01 and no row differs by more than 0.03 or 1 % of the table's distance,
whichever is larger. It prints the figures and the rows that differ most; --report writes every
row's comparison (with the 3-norm line's too, which is not judged) to FILE.

--record runs PROGRAM (Debian's /usr/bin/butteraugli_main when the table was made) on every
pair, N at a time, and writes the table.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "butteraugli-distances.tsv")
MEAN_LIMIT, WORST_LIMIT, RELATIVE_LIMIT = 0.01, 0.03, 0.01
SHOWN = 12


def read_rows(path):
    with open(path) as table:
        header = table.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in table]


def judge(program, folder, row):
    """The distance and the 3-norm (None when absent) of one pair, or a failure sentence."""
    run = subprocess.run([program, os.path.join(folder, row["ref_file"]),
                          os.path.join(folder, row["dist_file"])], capture_output=True, text=True)
    lines = run.stdout.splitlines()
    try:
        if run.returncode != 0:
            raise ValueError(f"exit status {run.returncode}")
        distance = float(lines[0])
        norm = float(lines[1].split(":")[1]) if len(lines) > 1 and lines[1].startswith("3-norm:") \
            else None
        return distance, norm
    except (ValueError, IndexError) as error:
        return f"{error}; output {run.stdout[:200]!r}; errors {run.stderr[:200]!r}"


def record(program, folder, jobs):
    rows = read_rows(os.path.join(folder, "pairs.tsv"))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda row: judge(program, folder, row), rows))
    failed = [(row, result) for row, result in zip(rows, results) if isinstance(result, str)]
    if failed:
        for row, sentence in failed:
            print(f"{row['dist_file']}: {sentence}")
        return 1
    with open(TABLE, "w") as table:
        table.write("reference\tdistorted_recipe\tref_file\tdist_file\tdistance\t3-norm\n")
        for row, (distance, norm) in zip(rows, results):
            table.write("\t".join([row["reference"], row["distorted_recipe"], row["ref_file"],
                                   row["dist_file"], f"{distance:.10f}", f"{norm:.6f}"]) + "\n")
    print(f"wrote {len(rows)} distances to {TABLE}")
    return 0


def allowed(distance):
    return max(WORST_LIMIT, RELATIVE_LIMIT * distance)


def compare(program, folder, report):
    expected = read_rows(TABLE)
    made = read_rows(os.path.join(folder, "pairs.tsv"))
    key = lambda row: (row["reference"], row["distorted_recipe"], row["ref_file"], row["dist_file"])
    if [key(row) for row in made] != [key(row) for row in expected]:
        print("make-pairs.py made other pairs than the table lists: make the table again")
        return 1
    lines, differences, failures, over = [], [], [], []
    for row in expected:
        result = judge(program, folder, row)
        table = float(row["distance"])
        if isinstance(result, str):
            failures.append(f"{row['dist_file']}: {result}")
            continue
        distance, norm = result
        difference = abs(distance - table)
        differences.append((difference, row, distance))
        if difference > allowed(table):
            over.append(row["dist_file"])
        norm_text = "-" if norm is None else f"{norm:.6f} ({norm - float(row['3-norm']):+.6f})"
        lines.append(f"{row['dist_file']}\t{table:.6f}\t{distance:.6f}\t{distance - table:+.6f}\t"
                     f"{'OVER' if difference > allowed(table) else 'ok'}\t{row['3-norm']}\t"
                     f"{norm_text}\t{row['distorted_recipe']}")
    count = len(differences)
    mean = sum(d for d, _, _ in differences) / count if count else float("nan")
    worst = max((d for d, _, _ in differences), default=float("nan"))
    summary = (f"{count} of {len(expected)} pairs measured: mean |difference| {mean:.5f} "
               f"(limit {MEAN_LIMIT}), worst {worst:.5f}; {len(over)} rows over "
               f"max({WORST_LIMIT}, {RELATIVE_LIMIT:.0%} of the distance), "
               f"{len(failures)} failed runs")
    print(summary)
    print("rows that differ most (file, table, measured, difference, limit):")
    for difference, row, distance in sorted(differences, key=lambda d: -d[0])[:SHOWN]:
        table = float(row["distance"])
        print(f"  {row['dist_file']}\t{table:.6f}\t{distance:.6f}\t{distance - table:+.6f}\t"
              f"{allowed(table):.4f}")
    for failure in failures:
        print("  failed: " + failure)
    if report:
        with open(report, "w") as out:
            out.write(f"# {program} against Debian's butteraugli_main (butteraugli-distances.tsv)\n"
                      f"# {summary}\n# file\ttable\tmeasured\tdifference\tverdict\t"
                      "table 3-norm\tmeasured 3-norm (difference)\trecipe\n")
            out.writelines(line + "\n" for line in lines)
    passed = not failures and not over and count and mean <= MEAN_LIMIT
    return 0 if passed else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--pairs", help="a folder make-pairs.py made before")
    parser.add_argument("--report")
    parser.add_argument("--jobs", type=int, default=1)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="butteraugli-pairs-") as scratch:
        folder = arguments.pairs
        if not folder:
            folder = os.path.join(scratch, "pairs")
            made = subprocess.run([sys.executable, os.path.join(HERE, "make-pairs.py"), folder])
            if made.returncode != 0:
                return 1
        if arguments.record:
            return record(arguments.program, folder, arguments.jobs)
        return compare(arguments.program, folder, arguments.report)


if __name__ == "__main__":
    sys.exit(main())
