import importlib.util
import pathlib
import sys

# The test-only extension `_tolva_testhooks` is built beside the module in the build tree but never
# installed. When the module under test comes from an installed copy, look for the helper in the build
# trees of this checkout (appended, so an installed module keeps precedence).
if importlib.util.find_spec("_tolva_testhooks") is None:
    root = pathlib.Path(__file__).resolve().parents[2]
    for build in ("build/release", "build/dev"):
        candidate = root / build
        if any(candidate.glob("_tolva_testhooks*.so")):
            sys.path.append(str(candidate))
            break
