"""Reading and writing XMLBIF and Hugin NET files: our read_file and write_file against pyAgrum's loadBN
and saveBN and pgmpy's XMLBIF reader and writer, on munin1, pathfinder, barley and link.

The files are made first from pgmpy's shipped networks: XMLBIF by pgmpy's XMLBIFWriter, Hugin NET by
pyAgrum's saveBN (pyAgrum reading pgmpy's XMLBIF). Each time is the best of several runs, in
milliseconds; a ratio below 1 means we are faster. pgmpy's NET reader is left out: it takes minutes on
these networks.

Run it with the peer environment; our module is taken from this checkout's .venv (or the folder given
with --module):
    /work/peers/venv/bin/python bench/foreign_formats_bench.py
Without pyAgrum or pgmpy it prints a note and times our side only.
"""

import argparse
import glob
import gzip
import os
import pathlib
import shutil
import sys
import tempfile
from timing import best_of

NETWORKS = ["munin1", "pathfinder", "barley", "link"]
ROOT = pathlib.Path(__file__).resolve().parent.parent


def best(call, repeat):
    return 1000 * best_of(call, repeat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module", default=None, help="folder holding the zuvozod module")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    module = args.module or next(iter(glob.glob(str(ROOT / ".venv" / "lib" / "python3*" / "site-packages"))), None)
    if module:
        sys.path.append(module)
    from zuvozod import Network

    try:
        import pgmpy
        import pyagrum as gum
        from pgmpy.readwrite import BIFReader, XMLBIFReader, XMLBIFWriter
    except ImportError:
        print("note: pgmpy or pyAgrum is not installed; the files cannot be made, nothing to time")
        return

    shipped = pathlib.Path(pgmpy.__file__).parent / "utils" / "example_models"
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        print(f"{'network':<11}{'file':<6}{'KB':>7}{'ours':>9}{'pyAgrum':>9}{'pgmpy':>9}{'ours/pyAgrum':>14}{'ours/pgmpy':>12}")
        rows = []
        for name in NETWORKS:
            classic = work / f"{name}.classic.bif"
            classic.write_bytes(gzip.open(shipped / f"{name}.bif.gz").read())
            model = BIFReader(str(classic)).get_model()
            bif = work / f"{name}.bif"
            XMLBIFWriter(model).write_xmlbif(str(bif))
            bifxml = work / f"{name}.bifxml"
            shutil.copy(bif, bifxml)
            bn = gum.loadBN(str(bifxml))
            net = work / f"{name}.net"
            gum.saveBN(bn, str(net))

            ours = Network()
            reading = [
                ("bif", bif, best(lambda: Network().read_file(str(bif)), args.repeat),
                 best(lambda: gum.loadBN(str(bifxml)), args.repeat),
                 best(lambda: XMLBIFReader(str(bif)).get_model(), args.repeat)),
                ("net", net, best(lambda: Network().read_file(str(net)), args.repeat),
                 best(lambda: gum.loadBN(str(net)), args.repeat), None),
            ]
            ours.read_file(str(bif))
            out = work / "out"
            writing = [
                ("bif", best(lambda: ours.write_file(str(out) + ".bif"), args.repeat),
                 best(lambda: gum.saveBN(bn, str(out) + ".bifxml"), args.repeat),
                 best(lambda: XMLBIFWriter(model).write_xmlbif(str(out) + "_pgmpy.bif"), args.repeat)),
                ("net", best(lambda: ours.write_file(str(out) + ".net"), args.repeat),
                 best(lambda: gum.saveBN(bn, str(out) + ".net"), args.repeat), None),
                ("dsc", best(lambda: ours.write_file(str(out) + ".dsc"), args.repeat), None, None),
            ]
            for kind, path, t_ours, t_agrum, t_pgmpy in reading:
                rows.append((name, "read " + kind, os.path.getsize(path) / 1024, t_ours, t_agrum, t_pgmpy))
            for kind, t_ours, t_agrum, t_pgmpy in writing:
                rows.append((name, "write " + kind, None, t_ours, t_agrum, t_pgmpy))

        def cell(value, width, digits=1):
            return f"{value:>{width}.{digits}f}" if value is not None else " " * (width - 1) + "-"

        for name, what, size, t_ours, t_agrum, t_pgmpy in rows:
            print(f"{name:<11}{what:<10}{cell(size, 7, 0)}{cell(t_ours, 9)}{cell(t_agrum, 9)}{cell(t_pgmpy, 9)}"
                  f"{cell(t_ours / t_agrum if t_agrum else None, 14, 2)}{cell(t_ours / t_pgmpy if t_pgmpy else None, 12, 3)}")


if __name__ == "__main__":
    main()
