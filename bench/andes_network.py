"""Writes the andes network that pgmpy ships as an XMLBIF file, for targets_zeros_bench.py (which runs
without pgmpy). Run it with the peer environment's Python:

    /work/peers/venv/bin/python bench/andes_network.py /tmp/andes.bif
"""

import sys

from pgmpy.readwrite import XMLBIFWriter
from pgmpy.utils import get_example_model


def main(path):
    XMLBIFWriter(get_example_model("andes")).write_xmlbif(path)
    print(f"wrote {path}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/andes.bif")
