"""Writes pc_pvalues.json: the p-value of the tested pair of every case in tests/python/pc_cases.py,
G² with numpy and its tail by scipy.stats.chi2.sf, Fisher z with the exact normal tail by
scipy.stats.norm.sf. Run with the peer venv from the repository root:
    /work/peers/venv/bin/python tests/python/peer/pc_pvalue_oracle.py"""

import json
import pathlib
import sys

from scipy.stats import chi2, norm

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import pc_cases  # noqa: E402

out = {}
for name, make in pc_cases.CASES.items():
    kind, columns, states = make()
    if kind == "discrete":
        g, df = pc_cases.g2_half(columns, states)
        out[name] = {"p": float(chi2.sf(2 * g, df)), "df": df}
    else:
        z = pc_cases.fisher_z(columns)
        out[name] = {"p": float(2 * norm.sf(abs(z)))}
(HERE / "pc_pvalues.json").write_text(json.dumps(out, indent=1) + "\n")
print(json.dumps(out, indent=1))
