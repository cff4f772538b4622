"""Reading files of wide nodes in every text format: a parent of N outcomes with a child of two (in each
reader's format, and in Netica also with the child's block first), a damaged Netica file whose parent
gives its states line of a hundred names N/100 times (refused -4), and a noisy-MAX node of N parents
(.quv, .xquv; Ergo, which makes every node noisy-MAX until its tables are read, refuses the file -2
once the parents are added). Each read should grow with N, not with its square. Prints the best of
three reads per case, or, with --builds, compares module builds interleaved (each build's folder
holding zuvozod*.so), for example 5eb23d1's against this tree's:

    .venv/bin/python bench/wide_files_bench.py --builds /tmp/base/build build/rel
    PYTHONPATH=build/rel .venv/bin/python bench/wide_files_bench.py
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SIZES = (5_000, 20_000)


def names(prefix, n, sep, quote=""):
    return sep.join(f"{quote}{prefix}{i}{quote}" for i in range(n))


def first_only(n, sep):
    return sep.join(["1"] + ["0"] * (n - 1))


def pairs(n, sep, pair):
    return sep.join([pair] * n)


def dne(n, child_first=False):
    parent = f"node P {{ states = ({names('s', n, ', ')}); parents = (); probs = ({first_only(n, ', ')}); }};\n"
    child = f"node C {{ states = (a, b); parents = (P); probs = ({pairs(n, ', ', '(0.25, 0.75)')}); }};\n"
    return "bnet n {\n" + (child + parent if child_first else parent + child) + "};\n"


def dne_damaged(n):
    line = f"states = ({names('s', 100, ', ')});"
    return ("bnet n {\nnode P { " + " ".join([line] * (n // 100)) + " parents = (); };\n"
            "node C { states = (a, b); parents = (P); probs = ((0.25, 0.75)); };\n};\n")


def hugin(n):
    return (f"net\n{{\n}}\nnode P\n{{\n states = ({names('s', n, ' ', chr(34))});\n}}\n"
            f"node C\n{{\n states = (\"a\" \"b\");\n}}\npotential (P) {{ data = ({first_only(n, ' ')}); }}\n"
            f"potential (C | P) {{ data = ({pairs(n, ' ', '0.25 0.75')}); }}\n")


def msbn(n):
    return (f"belief network \"n\"\nnode P {{ type : discrete [ {n} ] = {{ {names('s', n, ', ', chr(34))} }}; }}\n"
            "node C { type : discrete [ 2 ] = { \"a\", \"b\" }; }\n"
            f"probability ( P ) {{ {first_only(n, ', ')}; }}\nprobability ( C | P ) {{ {pairs(n, ', ', '0.25, 0.75')}; }}\n")


def quv(n):
    return (f"net n {{\n node P {{ TYPE = CPT; DEFINITION = {{ NAMESTATES = ({names('s', n, ', ')}); "
            f"PROBABILITIES = ({first_only(n, ', ')}); }}; }};\n node C {{ TYPE = CPT; PARENTS = (P); "
            f"DEFINITION = {{ NAMESTATES = (a, b); PROBABILITIES = ({pairs(n, ', ', '0.25, 0.75')}); }}; }};\n}};\n")


def xmlbif(n):
    outcomes = "".join(f"<OUTCOME>s{i}</OUTCOME>" for i in range(n))
    return ("<?xml version=\"1.0\"?><BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n"
            f"<VARIABLE TYPE=\"nature\"><NAME>P</NAME>{outcomes}</VARIABLE>\n"
            "<VARIABLE TYPE=\"nature\"><NAME>C</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME></VARIABLE>\n"
            f"<DEFINITION><FOR>P</FOR><TABLE>{first_only(n, ' ')}</TABLE></DEFINITION>\n"
            f"<DEFINITION><FOR>C</FOR><GIVEN>P</GIVEN><TABLE>{pairs(n, ' ', '0.25 0.75')}</TABLE></DEFINITION>\n"
            "</NETWORK></BIF>\n")


def xml(n):
    states = "".join(f"<state id='s{i}'/>" for i in range(n))
    return ("<?xml version='1.0' encoding='UTF-8'?>\n<tolva version='1.0' id='n'><nodes>\n"
            f"<cpt id='P'>{states}<probabilities>{first_only(n, ' ')}</probabilities></cpt>\n"
            "<cpt id='C'><state id='a'/><state id='b'/><parents>P</parents>"
            f"<probabilities>{pairs(n, ' ', '0.25 0.75')}</probabilities></cpt>\n</nodes></tolva>\n")


def ergo(n):
    return (f"2\n{n} 2\n0\n1 1\n/* Probabilities */\n{n}\n{first_only(n, ' ')}\n{2 * n}\n{pairs(n, ' ', '0.25 0.75')}\n"
            f"/* Names */\nP C\n/* Labels */\n{names('s', n, ' ')}\na b\n")


def ki(n):
    states = "".join(f" standard s{i} {{ NAME : \"s{i}\"; }}" for i in range(n))
    return ("diagnostic network \"n\"\nkb { NOTES : \"x\"; }\nnodes {\n"
            f" standard P {{ type : discrete [ {n} ] = 3 D {{{states} }}; }}\n"
            " standard C { type : discrete [ 2 ] = 3 D { standard a { NAME : \"a\"; } standard b { NAME : \"b\"; } }; }\n"
            "}\nnetwork {\n"
            f" standard P parent ( ) {{ PROB : {{ ( 0 ) ; {first_only(n, ', ')} ; }} }}\n"
            f" standard C parent ( P ) {{ PROB : {{ {pairs(n, ' ', '( 0 ) ; 0.25, 0.75 ;')} }} }}\n}}\n")


def noisy_quv(n):
    roots = "".join(f" node P{i} {{ TYPE = CPT; DEFINITION = {{ NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.5); }}; }};\n"
                    for i in range(n))
    return (f"net n {{\n{roots} node X {{ TYPE = NOISY_MAX; PARENTS = ({names('P', n, ', ')}); "
            "DEFINITION = { NAMESTATES = (a, b); }; };\n};\n")


def noisy_xml(n):
    roots = "".join(f"<cpt id='P{i}'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>\n"
                    for i in range(n))
    return ("<?xml version='1.0' encoding='UTF-8'?>\n<tolva version='1.0' id='n'><nodes>\n" + roots +
            f"<noisymax id='X'><state id='a'/><state id='b'/><parents>{names('P', n, ' ')}</parents>"
            f"<strengths>{pairs(n, ' ', '0 1')}</strengths><parameters>{pairs(2 * n + 1, ' ', '0.5 0.5')}</parameters>"
            "</noisymax>\n</nodes></tolva>\n")


def noisy_ergo(n):
    return (f"{n + 1}\n" + " ".join(["2"] * (n + 1)) + "\n" + "\n".join(["0"] * n) + f"\n{n} " +
            " ".join(str(i) for i in range(1, n + 1)) + "\n/* Probabilities */\n" + "\n".join(["2 0.5 0.5"] * n) +
            "\n2 0.5 0.5\n/* Names */\n" + names("P", n, " ") + " X\n")


FILES = [
    ("parent dne", "dne", dne), ("parent dne child first", "dne", lambda n: dne(n, True)),
    ("damaged dne", "dne", dne_damaged), ("parent net", "net", hugin), ("parent dsc", "dsc", msbn),
    ("parent quv", "quv", quv), ("parent bif", "bif", xmlbif), ("parent xquv", "xquv", xml),
    ("parent erg", "erg", ergo), ("parent dxp", "dxp", ki),
    ("noisy-MAX quv", "quv", noisy_quv), ("noisy-MAX xquv", "xquv", noisy_xml), ("noisy-MAX erg", "erg", noisy_ergo),
]


def cases():
    """Seconds by case."""
    from zuvozod import Network

    out = {}
    with tempfile.TemporaryDirectory() as folder:
        for n in SIZES:
            for name, extension, text in FILES:
                path = os.path.join(folder, f"wide.{extension}")
                with open(path, "w") as f:
                    f.write(text(n))
                best = float("inf")
                for _ in range(3):
                    start = time.perf_counter()
                    try:
                        Network().read_file(path)
                    except Exception:  # the damaged file and Ergo's table are refused, as they should be
                        pass
                    best = min(best, time.perf_counter() - start)
                out[f"{name} {n}"] = best
    return out


if __name__ == "__main__":
    from interleaved import main

    main(__doc__, __file__, cases, width=26)
