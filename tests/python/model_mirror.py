"""The model as it stands, kept in Python beside each network: a Mirror.

install() wraps the Network methods that change a model, so that every call on its way through is seen,
and what the caller set is kept as given (tables, evidence, likelihoods, controls, numbers and intervals,
relevance, targets, the algorithm, the nodes, arcs and outcome counts). What an edit derives inside the
engine is read back from the network instead, at the next sync(): the table of a node whose arcs,
outcomes or kind changed (and its children's, after an outcome edit or a node summed out or deleted),
the full table of a noisy-MAX or noisy-adder node, a node's evidence after its kind changed or an outcome
was added, everything after a case is applied or a file or text read, the temporal structure after a
node entered or left the plate, and the arcs the solution of an influence diagram adds between
decisions. Everything else the network reports of its model is compared with the mirror by sync(),
which gives the disagreements. The wrappers change nothing a call does: same arguments, same result,
same exception.
"""


import weakref

import zuvozod as z

CPT, TRUTH, NOISY_MAX, NOISY_ADDER, CAST, DEMORGAN = 18, 20, 146, 274, 50, 82
DECISION, UTILITY, MAU, EQUATION = 17, 8, 520, 4
CHANCE = {CPT, TRUTH, NOISY_MAX, NOISY_ADDER, CAST, DEMORGAN}
PLATE, CONTEMPORAL = 3, 0
MIRRORS = weakref.WeakKeyDictionary()
_quiet = [0]  # above 0 while the oracle itself works on copies: they get no mirror


# ---- The model as it stands ----

class MNode:
    __slots__ = ("kind", "k", "parents", "table", "ttype", "tarcs", "orders", "ttables", "intervals")

    def __init__(self, kind, k):
        self.kind, self.k, self.parents, self.table = kind, k, [], None
        self.ttype, self.tarcs, self.orders, self.ttables, self.intervals = CONTEMPORAL, [], set(), {}, None

    def copy(self):
        other = MNode(self.kind, self.k)
        other.parents, other.table, other.ttype = list(self.parents), self.table, self.ttype
        other.tarcs, other.orders, other.ttables = list(self.tarcs), set(self.orders), dict(self.ttables)
        other.intervals = self.intervals
        return other


class Mirror:
    """What the caller set on one network. Tables read back lazily are None until sync()."""

    def __init__(self):
        self.nodes = {}
        # node: ("observed", k) | ("control", k) | ("likelihoods", w) | ("number", x, the interval's k)
        self.evidence = {}
        self.temporal = {}     # (node, slice >= 1): ("observed", k) | ("likelihoods", w)
        self.relevance = True
        self.targets = set()
        self.algorithm = 0
        self.id_algorithm = 0
        self.slices = None
        self.stale_tables = set()
        self.stale_evidence = set()
        self.stale_structure = False
        self.stale_all = True      # everything to be read back (a new empty network has nothing to read)
        self.broken = None         # the reason the mirror cannot be trusted any more
        self.cleared = None        # since the last update, the change that leaves no value valid
        self.sample_count = 10000

    def copy(self):
        other = Mirror()
        other.nodes = {n: x.copy() for n, x in self.nodes.items()}
        other.evidence, other.temporal = dict(self.evidence), dict(self.temporal)
        other.relevance, other.targets = self.relevance, set(self.targets)
        other.algorithm, other.id_algorithm, other.slices = self.algorithm, self.id_algorithm, self.slices
        other.sample_count, other.cleared = self.sample_count, self.cleared
        other.stale_tables, other.stale_evidence = set(self.stale_tables), set(self.stale_evidence)
        other.stale_structure, other.stale_all, other.broken = self.stale_structure, self.stale_all, self.broken
        return other

    def children(self, n):
        """n's children, through ordinary or temporal arcs."""
        return [c for c, x in self.nodes.items() if n in x.parents or any(p == n for p, _ in x.tarcs)]

    def touch(self, *nodes):
        """The nodes' tables are to be read back."""
        self.stale_tables.update(n for n in nodes if n is not None)


def _id(net, x):
    if isinstance(x, str):
        return x
    try:
        return net.get_node_id(x)
    except Exception:
        return None


def _outcome(net, n, x):
    if isinstance(x, str):
        try:
            return net.get_outcome_ids(n).index(x)
        except Exception:
            return None
    return x


def stored_likelihoods(w):
    """Likelihoods as the network keeps them: divided by their sum when it is off 1 by more than 5e-6."""
    w = [float(x) for x in w]
    total = sum(w)
    if abs(total - 1.0) > 5e-6 and total > 0:
        divided = [x / total for x in w]
        if all(d >= 2.2250738585072014e-308 or x == 0 for d, x in zip(divided, w)):
            return divided
    return w


def interval_of(bounds, x):
    if bounds is None:
        return None
    for i in range(len(bounds) - 1):
        if bounds[i] <= x < bounds[i + 1] or (i == len(bounds) - 2 and x == bounds[-1]):
            return i
    return None


# Each handler takes (mirror, net, args) before the call, returns what it needs after it, and is given
# that back with the call's result when the call succeeds.

def _before_nodes(m, net, args):
    return [_id(net, a) if i < 1 else a for i, a in enumerate(args)]


def _h_add_node(m, net, ctx, result, args):
    kind, name = int(args[0]), args[1]
    try:
        k = net.get_outcome_count(name)
    except Exception:
        k = 1
    m.nodes[name] = MNode(kind, k)
    m.stale_tables.add(name)


def _h_delete_node(m, net, ctx, result, args):
    n = ctx[0]
    m.nodes.pop(n, None)
    m.evidence.pop(n, None)
    m.targets.discard(n)
    m.temporal = {key: v for key, v in m.temporal.items() if key[0] != n}
    for c, x in m.nodes.items():
        if n in x.parents:
            x.parents.remove(n)
            m.touch(c)
        if any(p == n for p, _ in x.tarcs):
            m.stale_structure = True
            m.touch(c)


def _before_arc(m, net, args):
    return [_id(net, args[0]), _id(net, args[1])]


def _h_add_arc(m, net, ctx, result, args):
    p, c = ctx
    m.nodes[c].parents.append(p)
    m.touch(c)


def _h_delete_arc(m, net, ctx, result, args):
    p, c = ctx
    m.nodes[c].parents.remove(p)
    m.touch(c)


def _shift_evidence(m, n, change):
    """Evidence on n after its outcomes changed: change(k) gives the new index of outcome k, or None."""
    for key in [n] + [key for key in m.temporal if key[0] == n]:
        store = m.evidence if key == n else m.temporal
        held = store.get(key)
        if held is None:
            continue
        if held[0] in ("observed", "control"):
            k = change(held[1])
            if k is None:
                del store[key]
            else:
                store[key] = (held[0], k)
        elif held[0] == "likelihoods":
            w = [0.0] * (m.nodes[n].k)
            for i, x in enumerate(held[1]):
                j = change(i)
                if j is not None:
                    w[j] = x
            if any(x > 0 for x in w):
                store[key] = ("likelihoods", stored_likelihoods(w))
            else:
                del store[key]
        else:
            m.stale_evidence.add(n)


def _h_outcome_added(m, net, ctx, result, args):
    n = ctx[0]
    m.nodes[n].k += 1
    m.nodes[n].intervals = None
    m.touch(n, *m.children(n))
    m.stale_evidence.add(n)


def _before_delete_outcome(m, net, args):
    n = _id(net, args[0])
    return [n, _outcome(net, n, args[1])]


def _h_delete_outcome(m, net, ctx, result, args):
    n, gone = ctx
    m.nodes[n].k -= 1
    m.touch(n, *m.children(n))
    if m.nodes[n].intervals is not None or m.evidence.get(n, ("",))[0] == "number":
        m.nodes[n].intervals = None
        m.stale_evidence.add(n)
        return
    _shift_evidence(m, n, lambda k: None if k == gone else k - (k > gone))


def _h_set_node_type(m, net, ctx, result, args):
    n = ctx[0]
    m.nodes[n].kind = int(args[1])
    try:
        m.nodes[n].k = net.get_outcome_count(n)
    except Exception:
        m.nodes[n].k = 1
    m.touch(n, *m.children(n))
    m.stale_evidence.add(n)
    m.stale_structure = True


def _h_definition(m, net, ctx, result, args):
    n = ctx[0]
    if m.nodes[n].kind in (CPT, TRUTH, UTILITY):
        m.nodes[n].table = [float(x) for x in args[1]]
        m.stale_tables.discard(n)
    else:
        m.touch(n)


def _h_node_table_derived(m, net, ctx, result, args):
    m.touch(ctx[0])


def _h_outcome_held(kind, what):
    """The handler of a call that makes node args[0] hold outcome args[1]: kind "observed" or "control",
    what the change is called where it leaves no value valid."""
    def after(m, net, ctx, result, args):
        n = ctx[0]
        m.evidence[n] = (kind, _outcome(net, n, args[1]))
        m.stale_evidence.discard(n)
        _evidence_changed(m, what)
    return after


def _h_clear_evidence(m, net, ctx, result, args):
    held = m.evidence.pop(ctx[0], None)
    m.stale_evidence.discard(ctx[0])
    if held and held[0] == "likelihoods":
        m.cleared = "likelihoods cleared"
    _evidence_changed(m, "evidence cleared")


def _h_virtual(m, net, ctx, result, args):
    m.evidence[ctx[0]] = ("likelihoods", stored_likelihoods(args[1]))
    m.stale_evidence.discard(ctx[0])
    m.cleared = "likelihoods entered"


def _h_clear_control(m, net, ctx, result, args):
    if m.evidence.get(ctx[0], ("",))[0] == "control":
        del m.evidence[ctx[0]]


def _h_clear_all(m, net, ctx, result, args):
    if any(h and h[0] == "likelihoods" for h in list(m.evidence.values()) + list(m.temporal.values())):
        m.cleared = "likelihoods cleared"
    if m.evidence:
        _evidence_changed(m, "evidence cleared")
    m.evidence.clear()
    m.temporal.clear()
    m.stale_evidence.clear()


def _h_number(m, net, ctx, result, args):
    _evidence_changed(m, "a number entered")
    n, x = ctx[0], float(args[1])
    k = interval_of(m.nodes[n].intervals, x)
    if k is None:
        m.stale_evidence.add(n)  # intervals the mirror did not see set
    else:
        m.evidence[n] = ("number", x, k)
        m.stale_evidence.discard(n)


def _h_intervals(m, net, ctx, result, args):
    n = ctx[0]
    m.nodes[n].intervals = [float(x) for x in args[1]]
    held = m.evidence.get(n)
    if held and held[0] == "number":
        k = interval_of(m.nodes[n].intervals, held[1])
        if k is None:
            del m.evidence[n]
        else:
            m.evidence[n] = ("number", held[1], k)


def _h_remove_intervals(m, net, ctx, result, args):
    m.nodes[ctx[0]].intervals = None
    m.stale_evidence.add(ctx[0])


def _h_relevance(m, net, ctx, result, args):
    if bool(args[0]) != m.relevance:
        m.relevance = bool(args[0])


def _h_target(m, net, ctx, result, args):
    (m.targets.add if args[1] else m.targets.discard)(ctx[0])


def _h_clear_targets(m, net, ctx, result, args):
    m.targets.clear()


def _h_algorithm(m, net, ctx, result, args):
    code = int(args[0])
    if 0 <= code <= 12 and code != m.algorithm:
        m.algorithm = code
        m.cleared = "the algorithm changed"


def _h_id_algorithm(m, net, ctx, result, args):
    if int(args[0]) != m.id_algorithm:
        m.id_algorithm = int(args[0])
        m.cleared = "the solver changed"


# The getter of each setting that changes what an update computes: set to what it is, it keeps the values.
SETTINGS = {"set_sample_count": "get_sample_count", "set_rand_seed": "get_rand_seed",
            "set_noisy_decomposition_enabled": "is_noisy_decomposition_enabled",
            "set_zero_avoidance_enabled": "is_zero_avoidance_enabled", "set_epis_params": None,
            "set_outlier_rejection_enabled": "is_outlier_rejection_enabled",
            "set_discretization_sample_count": "get_discretization_sample_count"}


def _before_setting(name):
    def before(m, net, args):
        getter = SETTINGS[name]
        return None if getter is None else getattr(net, getter)()
    return before


def _h_setting_of(name):
    def after(m, net, ctx, result, args):
        getter = SETTINGS[name]
        if getter is None or getattr(net, getter)() != ctx:
            m.cleared = "a setting changed (%s)" % name
    return after


def _evidence_changed(m, what):
    if not m.relevance:
        m.cleared = "%s with relevance off" % what


def _h_marginalize(m, net, ctx, result, args):
    n = ctx[0]
    children = m.children(n)
    _h_delete_node(m, net, ctx, result, args)
    m.stale_structure = True
    m.touch(*children)


def _h_temporal_type(m, net, ctx, result, args):
    n = ctx[0]
    m.nodes[n].ttype = int(args[1])
    m.stale_structure = True
    m.touch(n, *m.children(n))
    m.stale_evidence.add(n)
    for c in m.nodes:
        m.stale_tables.add(c)


def _h_temporal_arc(m, net, ctx, result, args):
    p, c = ctx
    m.nodes[c].tarcs.append((p, int(args[2])))
    m.nodes[c].orders.add(int(args[2]))
    m.touch(c)


def _h_delete_temporal_arc(m, net, ctx, result, args):
    p, c = ctx
    x = m.nodes[c]
    x.tarcs.remove((p, int(args[2])))
    # A table of an order goes once no temporal parent of that order or below is left.
    x.orders = {o for o in x.orders if any(order <= o for _, order in x.tarcs)}
    x.ttables = {o: t for o, t in x.ttables.items() if o in x.orders}
    m.touch(c)


def _h_temporal_definition(m, net, ctx, result, args):
    n = ctx[0]
    if n in m.stale_tables:
        return  # read back with the rest of its tables
    m.nodes[n].ttables[int(args[1])] = [float(x) for x in args[2]]


def _h_slices(m, net, ctx, result, args):
    m.slices = int(args[0])
    m.stale_evidence.update(n for n, _ in m.temporal)
    m.temporal = {key: v for key, v in m.temporal.items() if key[1] < m.slices}


def _h_temporal_held(held):
    """The handler of a call that enters evidence on node args[0] in slice args[1]: held(net, node,
    args[2]) is that evidence in the mirror's terms."""
    def after(m, net, ctx, result, args):
        n, t = ctx[0], int(args[1])
        if t == 0:
            m.evidence[n] = held(net, n, args[2])
        else:
            m.temporal[(n, t)] = held(net, n, args[2])
    return after


def _h_clear_temporal(m, net, ctx, result, args):
    n, t = ctx[0], int(args[1])
    if t == 0:
        m.evidence.pop(n, None)
    else:
        m.temporal.pop((n, t), None)


def _h_update(m, net, ctx, result, args):
    m.cleared = None
    if any(x.kind == DECISION for x in m.nodes.values()):
        m.stale_structure = True  # the update may add an arc between two decisions


def _h_solved(m, net, ctx, result, args):
    # Solving an influence diagram may add an arc between two decisions it finds unordered. A query that
    # updates may leave the values it computed valid: they are judged as any other.
    if any(x.kind == DECISION for x in m.nodes.values()):
        m.stale_structure = True
    m.cleared = None


def _h_everything(m, net, ctx, result, args):
    m.stale_all = True


NO_CHANGE = {"set_node_diag_type", "set_fault_outcome", "set_ranked", "set_node_cost", "set_mandatory",
             "set_outcome_id", "set_outcome_label", "set_outcome_fix", "set_outcome_description",
             "set_outcome_documentation", "set_node_name", "set_name", "set_description", "set_id",
             "set_node_position", "set_node_bg_color", "set_node_text_color", "set_node_border_color",
             "set_node_border_width", "set_node_description", "set_node_documentation", "set_node_question",
             "set_node_chart_enabled", "set_node_chart_size", "set_user_properties", "set_node_user_properties",
             "set_submodel_of_node", "set_submodel_of_submodel", "set_submodel_position", "set_submodel_name",
             "set_submodel_id", "set_submodel_description", "add_submodel", "delete_submodel",
             "set_temporal_plate_position", "set_temporal_plate_widths", "set_default_outcome", "add_case",
             "delete_case", "delete_all_cases", "save_network_to_case", "set_case_category", "set_case_created",
             "set_case_description", "set_case_last_modified", "set_case_name", "set_case_targets",
             "set_case_evidence", "set_case_temporal_evidence", "delete_case_evidence", "enable_case_sync",
             "set_noisy_synchronized", "add_cost_arc", "delete_cost_arc", "redirect_log", "set_point_values",
             "remove_point_values", "set_noisy_decomposition_limit"}

HANDLERS = {
    "add_node": (None, _h_add_node),
    "delete_node": (_before_nodes, _h_delete_node),
    "add_arc": (_before_arc, _h_add_arc),
    "delete_arc": (_before_arc, _h_delete_arc),
    "add_outcome": (_before_nodes, _h_outcome_added),
    "insert_outcome": (_before_nodes, _h_outcome_added),
    "delete_outcome": (_before_delete_outcome, _h_delete_outcome),
    "set_node_type": (_before_nodes, _h_set_node_type),
    "set_node_definition": (_before_nodes, _h_definition),
    "set_noisy_parent_strengths": (_before_nodes, _h_node_table_derived),
    "set_noisy_temporal_parent_strengths": (_before_nodes, _h_node_table_derived),
    "set_de_morgan_prior_belief": (_before_nodes, _h_node_table_derived),
    "set_de_morgan_parent_type": (_before_nodes, _h_node_table_derived),
    "set_de_morgan_parent_weight": (_before_nodes, _h_node_table_derived),
    "set_mau_expressions": (_before_nodes, _h_node_table_derived),
    "set_evidence": (_before_nodes, _h_outcome_held("observed", "evidence entered")),
    "clear_evidence": (_before_nodes, _h_clear_evidence),
    "set_virtual_evidence": (_before_nodes, _h_virtual),
    "set_controlled_value": (_before_nodes, _h_outcome_held("control", "a control entered")),
    "clear_controlled_value": (_before_nodes, _h_clear_control),
    "clear_all_evidence": (None, _h_clear_all),
    "set_cont_evidence": (_before_nodes, _h_number),
    "set_intervals": (_before_nodes, _h_intervals),
    "remove_intervals": (_before_nodes, _h_remove_intervals),
    "set_relevance_enabled": (None, _h_relevance),
    "set_target": (_before_nodes, _h_target),
    "clear_all_targets": (None, _h_clear_targets),
    "set_bayesian_algorithm": (None, _h_algorithm),
    "set_influence_diagram_algorithm": (None, _h_id_algorithm),
    **{name: (_before_setting(name), _h_setting_of(name)) for name in SETTINGS},
    "marginalize_node": (_before_nodes, _h_marginalize),
    "set_node_temporal_type": (_before_nodes, _h_temporal_type),
    "add_temporal_arc": (_before_arc, _h_temporal_arc),
    "delete_temporal_arc": (_before_arc, _h_delete_temporal_arc),
    "set_node_temporal_definition": (_before_nodes, _h_temporal_definition),
    "set_slice_count": (None, _h_slices),
    "set_temporal_evidence": (_before_nodes, _h_temporal_held(lambda net, n, x: ("observed", _outcome(net, n, x)))),
    "set_temporal_virtual_evidence": (_before_nodes,
                                      _h_temporal_held(lambda net, n, w: ("likelihoods", stored_likelihoods(w)))),
    "clear_temporal_evidence": (_before_nodes, _h_clear_temporal),
    "update_beliefs": (None, _h_update),
    "calc_sensitivity": (None, _h_solved),
    "prob_evidence": (None, _h_solved),
    "most_probable_explanation": (None, _h_solved),
    "annealed_map": (None, _h_solved),
    "distributed_helper_em": (None, _h_solved),
}
# Calls after which the values an update gave stay valid: they change no model.
KEEPING = NO_CHANGE | {"update_beliefs", "calc_sensitivity", "prob_evidence", "most_probable_explanation",
                       "annealed_map", "distributed_helper_em", "set_target", "clear_all_targets",
                       "set_relevance_enabled"} | set(SETTINGS) | {"set_bayesian_algorithm",
                                                                 "set_influence_diagram_algorithm"}
# Calls whose effect the mirror does not follow: everything is read back after them.
READ_BACK = {"read_string", "read_file", "apply_case_to_network", "set_node_equation", "set_node_equation_bounds",
             "set_node_equation_discretization", "set_node_equation_uniform_discretization",
             "set_node_temporal_equations", "set_temporal_cont_evidence", "set_ext_functions", "set_node_id"}


def _wrap(name, before, after):
    original = getattr(z.Network, name)

    def method(self, *args, **kwargs):
        m = MIRRORS.get(self)
        if m is None or m.broken or kwargs:
            if m is not None and kwargs and name not in NO_CHANGE:
                m.stale_all = True
            return original(self, *args, **kwargs)
        try:
            ctx = before(m, self, args) if before else None
        except Exception as e:  # the mirror's own fault: it stops judging, the call goes on unchanged
            m.broken = "%s before %s: %r" % (type(e).__name__, name, e)
            ctx = None
        try:
            result = original(self, *args, **kwargs)
        except Exception as e:
            if name == "update_beliefs":
                m.cleared = None
                if any(x.kind == DECISION for x in m.nodes.values()):
                    m.stale_structure = True
            elif HANDLERS.get(name, (None, None))[1] is _h_solved and getattr(e, "error_code", None) == -43:
                # The query's update found the evidence impossible: what it computed without that is
                # valid, as after an update refused so.
                m.cleared = None
            elif name == "apply_case_to_network":
                m.stale_all = True  # applied in part
            raise
        if not m.broken:
            try:
                after(m, self, ctx, result, args)
                if name not in KEEPING and any(x.kind == DECISION or x.ttype != CONTEMPORAL
                                               for x in m.nodes.values()):
                    m.cleared = "a change (%s) in an influence diagram or a dynamic network" % name
            except Exception as e:
                m.broken = "%s after %s: %r" % (type(e).__name__, name, e)
        return result

    method.__name__ = name
    method.__doc__ = original.__doc__
    method.__wrapped__ = original
    _ORIGINALS.append((z.Network, name, original))
    setattr(z.Network, name, method)


_ORIGINALS = []  # (class, name, method) that install() replaced


def install():
    """Wraps the Network methods that change a model, once: every network made afterwards has a Mirror."""
    if getattr(z.Network.__init__, "__wrapped__", None) is not None:
        return
    init = z.Network.__init__

    def __init__(self, *args, **kwargs):
        init(self, *args, **kwargs)
        if _quiet[0]:
            return
        source = MIRRORS.get(args[0]) if args and isinstance(args[0], z.Network) else None
        if args and source is None:
            return  # a copy of a network nobody mirrored
        m = source.copy() if source is not None else Mirror()
        if source is None:
            m.stale_all = False
        MIRRORS[self] = m
    __init__.__wrapped__ = init
    _ORIGINALS.append((z.Network, "__init__", init))
    z.Network.__init__ = __init__
    for name, (before, after) in HANDLERS.items():
        _wrap(name, before, after)
    for name in READ_BACK:
        _wrap(name, None, _h_everything)
    _wrap_value_of_info()
    for name in dir(z.Network):
        if name.startswith(("set_", "add_", "delete_", "clear_", "insert_")) and name not in HANDLERS \
                and name not in READ_BACK and name not in NO_CHANGE:
            _wrap(name, None, _h_everything)


def _wrap_value_of_info():
    """ValueOfInfo.update solves the diagram it was made for: the arcs it may add are read back."""
    init, update = z.ValueOfInfo.__init__, z.ValueOfInfo.update
    networks = weakref.WeakKeyDictionary()

    def __init__(self, net, *args, **kwargs):
        init(self, net, *args, **kwargs)
        networks[self] = weakref.ref(net)

    def method(self, *args, **kwargs):
        try:
            return update(self, *args, **kwargs)
        finally:
            net = networks.get(self)
            m = MIRRORS.get(net()) if net is not None and net() is not None else None
            if m is not None:
                m.stale_structure = True
                m.cleared = None
    __init__.__wrapped__, method.__wrapped__ = init, update
    method.__doc__ = update.__doc__
    _ORIGINALS.extend([(z.ValueOfInfo, "__init__", init), (z.ValueOfInfo, "update", update)])
    z.ValueOfInfo.__init__, z.ValueOfInfo.update = __init__, method


def uninstall():
    """Puts back what install() wrapped."""
    while _ORIGINALS:
        cls, name, original = _ORIGINALS.pop()
        setattr(cls, name, original)
    MIRRORS.clear()


class quiet:
    """Within it the oracle's own copies get no mirror."""

    def __enter__(self):
        _quiet[0] += 1

    def __exit__(self, *exc):
        _quiet[0] -= 1


# ---- Reading back and comparing ----

def _call(f, *args):
    try:
        return f(*args)
    except Exception:
        return None


def _effective_table(net, n, kind):
    """The probability table inference reads for a chance node, read back from the network."""
    if kind in (CPT, TRUTH):
        return net.get_node_definition(n)
    if kind == NOISY_MAX:
        return net.get_noisy_expanded_definition(n)
    if kind == NOISY_ADDER:
        # What a copy holds once the node is made a probability table.
        with quiet():
            other = z.Network(net)
            other.set_node_type(n, z.NodeType.CPT)
            if other.get_parent_ids(n) != net.get_parent_ids(n):
                return None
            return other.get_node_definition(n)
    if kind in (UTILITY, MAU):
        return net.get_node_definition(n)
    return None


def read_evidence(net, n, kind):
    """What the network reports n holds in slice 0, in the mirror's terms (None: nothing)."""
    if kind in (UTILITY, MAU):
        return None
    if kind in CHANCE and net.is_controlled(n):
        return ("control", net.get_controlled_value(n))
    if net.is_real_evidence(n):
        x = _call(net.get_cont_evidence, n)
        if x is not None and kind != DECISION:
            return ("number", x, net.get_evidence(n))
        return ("observed", net.get_evidence(n))
    if kind in CHANCE and net.is_virtual_evidence(n):
        return ("likelihoods", list(net.get_virtual_evidence(n)))
    return None


def read_temporal(net, n, slices):
    out = {}
    for t in range(1, slices):
        if net.is_temporal_virtual_evidence(n, t):
            out[(n, t)] = ("likelihoods", list(net.get_temporal_virtual_evidence(n, t)))
        elif net.is_temporal_evidence(n, t):
            out[(n, t)] = ("observed", net.get_temporal_evidence(n, t))
    return out


def same_held(a, b):
    if a is None or b is None:
        return a == b
    if a[0] != b[0]:
        return False
    if a[0] == "likelihoods":
        return len(a[1]) == len(b[1]) and all(abs(x - y) <= 1e-12 * max(1.0, abs(x)) for x, y in zip(a[1], b[1]))
    return a[1:] == b[1:]


def _read_structure(m, net, n):
    x = m.nodes.get(n) or MNode(int(net.get_node_type(n)), 1)
    x.kind = int(net.get_node_type(n))
    x.k = _call(net.get_outcome_count, n) or 1
    x.parents = net.get_parent_ids(n)
    x.ttype = int(net.get_node_temporal_type(n))
    tarcs = []
    if x.ttype == PLATE:
        orders = list(net.get_temporal_orders(n))
        for o in range(1, (max(orders) if orders else 0) + 1):
            for t in _call(net.get_temporal_parents, n, o) or []:
                tarcs.append((net.get_node_id(t.handle), t.order))
        # Arcs of one order keep the order they were added in; the mirror's own list knows it.
        if sorted(tarcs) == sorted(x.tarcs):
            tarcs = list(x.tarcs)
        x.orders = set(orders)
    else:
        x.orders = set()
    x.tarcs = tarcs
    m.nodes[n] = x
    return x


def sync(m, net):
    """Brings the mirror up to the network's model where it reads back, and gives the disagreements
    between what the mirror kept and what the network reports."""
    findings = []
    ids = net.get_all_node_ids()
    slices = net.get_slice_count()
    if m.stale_all:
        m.nodes = {}
        for n in ids:
            _read_structure(m, net, n)
        m.stale_tables = set(ids)
        m.stale_evidence = set(ids)
        m.temporal = {}
        for n in ids:
            if m.nodes[n].ttype == PLATE:
                m.temporal.update(read_temporal(net, n, slices))
        m.relevance = net.is_relevance_enabled()
        m.targets = {n for n in ids if net.is_target(n)}
        m.algorithm = int(net.get_bayesian_algorithm())
        m.id_algorithm = int(net.get_influence_diagram_algorithm())
        m.stale_all = m.stale_structure = False
    if set(ids) != set(m.nodes):
        findings.append("nodes: the network holds %s, the model %s" % (sorted(ids), sorted(m.nodes)))
        for n in set(m.nodes) - set(ids):
            del m.nodes[n]
        m.stale_structure = True
        m.stale_tables.update(ids)
    if m.stale_structure:
        for n in ids:
            before = m.nodes.get(n)
            parents = list(before.parents) if before else None
            tarcs = list(before.tarcs) if before else None
            x = _read_structure(m, net, n)
            if parents != x.parents or tarcs != x.tarcs:
                m.stale_tables.add(n)
        m.stale_structure = False
    for n in ids:
        x = m.nodes[n]
        kind, k = int(net.get_node_type(n)), _call(net.get_outcome_count, n) or 1
        parents = net.get_parent_ids(n)
        if (x.kind, x.k, x.parents) != (kind, k, parents):
            findings.append("node %s: the network reports kind %d, %d outcomes, parents %s; the model %d, %d, %s"
                            % (n, kind, k, parents, x.kind, x.k, x.parents))
            x.kind, x.k, x.parents = kind, k, parents
            m.stale_tables.add(n)
    if m.slices is None or slices != m.slices:
        m.slices = slices
    for n in ids:
        x = m.nodes[n]
        if n in m.stale_tables:
            x.table = _call(_effective_table, net, n, x.kind)
            x.ttables = {}
            if x.ttype == PLATE and x.kind in CHANCE:
                for o in net.get_temporal_orders(n):
                    x.ttables[o] = _call(net.get_node_temporal_definition, n, o)
        elif x.kind in (CPT, TRUTH) and x.table is not None:
            got = _call(net.get_node_definition, n)
            if got != x.table:
                findings.append("table of %s: the network reports %s, the model %s" % (n, short(got), short(x.table)))
        if x.ttype == PLATE and x.kind in CHANCE and n not in m.stale_tables:
            orders = set(net.get_temporal_orders(n))
            if orders != x.orders:
                findings.append("temporal orders of %s: the network reports %s, the model %s"
                                % (n, sorted(orders), sorted(x.orders)))
                x.orders = orders
            for o in orders:
                got = _call(net.get_node_temporal_definition, n, o)
                if o not in x.ttables:
                    x.ttables[o] = got
                elif got != x.ttables[o]:
                    findings.append("temporal table %d of %s: the network reports %s, the model %s"
                                    % (o, n, short(got), short(x.ttables[o])))
    m.stale_tables = set()
    for n in ids:
        kind = m.nodes[n].kind
        got = _call(read_evidence, net, n, kind)
        if n in m.stale_evidence:
            if got is None:
                m.evidence.pop(n, None)
            else:
                m.evidence[n] = got
            if m.nodes[n].ttype == PLATE:
                m.temporal = {key: v for key, v in m.temporal.items() if key[0] != n}
                m.temporal.update(read_temporal(net, n, slices))
            continue
        mine = m.evidence.get(n)
        if not same_held(mine, got):
            findings.append("evidence of %s: the network reports %s, the model %s" % (n, short(got), short(mine)))
        if m.nodes[n].ttype == PLATE:
            got_t = read_temporal(net, n, slices)
            mine_t = {key: v for key, v in m.temporal.items() if key[0] == n}
            for key in sorted(set(got_t) | set(mine_t)):
                if not same_held(got_t.get(key), mine_t.get(key)):
                    findings.append("evidence of %s in slice %d: the network reports %s, the model %s"
                                    % (n, key[1], short(got_t.get(key)), short(mine_t.get(key))))
    m.stale_evidence = set()
    if net.is_relevance_enabled() != m.relevance:
        findings.append("relevance: the network reports %s, the model %s" % (net.is_relevance_enabled(), m.relevance))
        m.relevance = net.is_relevance_enabled()
    targets = {n for n in ids if net.is_target(n)}
    if targets != m.targets:
        findings.append("targets: the network reports %s, the model %s" % (sorted(targets), sorted(m.targets)))
        m.targets = targets
    m.sample_count = net.get_sample_count()
    if int(net.get_bayesian_algorithm()) != m.algorithm:
        findings.append("algorithm: the network reports %d, the model %d" % (int(net.get_bayesian_algorithm()), m.algorithm))
        m.algorithm = int(net.get_bayesian_algorithm())
    return findings


def short(x, n=200):
    s = repr(x)
    return s if len(s) <= n else s[:n] + "..."
