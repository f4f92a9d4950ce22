"""The figures of bench/sidebyside.sh: min/median/max of each and the ratio
of the medians to its anchor from the same run.
  sidebyside_stats.py OUT LABEL SUMMARY   prints one combination's figures and
                                          appends them to SUMMARY (JSON lines)
  sidebyside_stats.py --table SUMMARY     the closing table of all combinations
"""
import json
import statistics
import sys


def spread(values):
    return {"min": min(values), "median": statistics.median(values), "max": max(values)}


def text(s, digits=4):
    return f"{s['min']:.{digits}g} / {s['median']:.{digits}g} / {s['max']:.{digits}g}"


def combination(out, label, summary):
    def column(name, i, scale=1.0):
        with open(f"{out}/{name}") as f:
            return [float(line.split()[i]) / scale for line in f if line.strip()]

    rows = []  # (figure, what is measured, its figures, its anchor, the anchor's)
    for i, what in ((0, "start-up to the mapped window, ms"), (1, "CPU of the start and the next 300 ms, s")):
        program, bare, fetch = (column(f"start.{n}", i) for n in ("program", "bare", "fetch"))
        rows.append((what, "vistaurbe", program, "bare window", bare))
        rows.append((what, "vistaurbe", program, "bare window + libcurl", fetch))
        rows.append((what, "bare window + libcurl", fetch, "bare window", bare))
    for i, what in ((0, "resident memory after the first picture, MB"),
                    (1, "PSS of the process tree after the first picture, MB")):
        rows.append((what, "vistaurbe", column("memory.program", i, 1024), "bare window + libcurl fetching it",
                     column("memory.fetch", i, 1024)))
    print(f"== {label}")
    shown = None
    with open(summary, "a") as f:
        for what, subject_name, subject, anchor_name, anchor in rows:
            if what != shown:
                print(what)
                shown = what
            p, a = spread(subject), spread(anchor)
            ratio = p["median"] / a["median"]
            # The runs alternate, so the i-th of each ran side by side: the
            # median of their differences is the least swayed by the machine.
            paired = statistics.median(x - y for x, y in zip(subject, anchor))
            print(f"  {subject_name} {text(p)}  vs  {anchor_name} {text(a)}  = {ratio:.2f}x"
                  f"  (run by run: {paired:+.3g})")
            f.write(json.dumps({"combination": label, "figure": what, "subject": subject_name,
                                "anchor": anchor_name, "program": p, "against": a, "ratio": ratio, "paired": paired,
                                "runs": len(subject)}) + "\n")


def table(summary):
    with open(summary) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    def first(key):
        order = {}
        for r in rows:
            order.setdefault(key(r), len(order))
        return lambda r: order[key(r)]
    figure, pair, combo = (first(k) for k in (lambda r: r["figure"], lambda r: (r["subject"], r["anchor"]),
                                                    lambda r: r["combination"]))
    print("| figure | measured, min / median / max | against, min / median / max | fonts, ratio | ratio | run by run |")
    print("|---|---|---|---|---|---|")
    for r in sorted(rows, key=lambda r: (figure(r), pair(r), combo(r))):
        print(f"| {r['figure']} | {r['subject']} {text(r['program'])} | {r['anchor']} {text(r['against'])} | "
              f"{r['combination']} | **{r['ratio']:.2f}x** | {r['paired']:+.3g} |")


if __name__ == "__main__":
    if sys.argv[1] == "--table":
        table(sys.argv[2])
    else:
        combination(*sys.argv[1:4])
