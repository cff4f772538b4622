"""Exact updating keeps its clique storage with the network: a second update of the same network takes
next to no fresh pages (minor page faults counted by the kernel, far below the pages its cliques span),
gives the same posteriors, and evidence that changes the tree is served as well."""

import resource

import pytest

from test_join_tree_threads import window


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def posteriors(net):
    return [tuple(net.get_node_value(h)) for h in net.get_all_nodes()]


@pytest.mark.parametrize("threads", ["1", "4"])
def test_a_repeated_update_takes_no_fresh_pages(monkeypatch, threads):
    monkeypatch.setenv("TOLVA_THREADS", threads)
    # Six cliques of 3 ** 11 entries: about 8.5 MB, some 2,000 pages of potentials alone.
    count, width = 16, 10
    clique_pages = (count - width) * 3 ** (width + 1) * 8 // 4096
    net = window(count, width, 3)
    net.update_beliefs()
    first = posteriors(net)
    faults = []
    for _ in range(3):
        before = minor_faults()
        net.update_beliefs()
        faults.append(minor_faults() - before)
        assert posteriors(net) == first
    # An update that took its storage afresh would fault on every page of it, each time.
    assert min(faults) < clique_pages // 10, (faults, clique_pages)

    # Evidence shrinks the cliques; the posteriors are still those of a network read afresh.
    net.set_evidence("x5", 2)
    net.update_beliefs()
    observed = posteriors(net)
    fresh = window(count, width, 3)
    fresh.set_evidence("x5", 2)
    fresh.update_beliefs()
    assert observed == posteriors(fresh)
    # And back: the storage grows again, and stays.
    net.clear_all_evidence()
    net.update_beliefs()
    assert posteriors(net) == first
    before = minor_faults()
    net.update_beliefs()
    assert minor_faults() - before < clique_pages // 10
