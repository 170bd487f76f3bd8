"""Owners destroyed, and holders dropped, while other threads set the values: no crash, nothing
printed, no call after an owner's end, every other subscriber served, nothing left behind.

Each case runs in a child interpreter with a time cap, so that a crash fails the test."""

import json

import pytest


def run(fresh, call, timeout=120):
    proc = fresh(f"from child import holder_races\nholder_races.{call}\n", timeout=timeout)
    assert proc.stderr == ""
    return json.loads(proc.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("way", ["delete", "deleteLater", "parent"])
def test_owners_ended_while_a_worker_navigates(fresh, way):
    navigations = 3000
    seen = run(fresh, f"owner_race({way!r}, {navigations})")
    assert seen == {
        "late": 0,
        "reports": [],
        "plain": True,
        "survivor_in_order": True,
        "survivor_last": navigations - 1,
        "wrong_thread": 0,
        "left": [0, 0],
    }


def test_holders_set_and_dropped_by_a_worker_while_their_owners_go(fresh):
    seen = run(fresh, "set_on_worker(1.5)")
    assert seen == {"late": 0, "reports": [], "rounds": True, "left": 0}


@pytest.mark.parametrize("runnables", [1, 8])
def test_thread_pool_runnables_navigate_while_owners_go(fresh, runnables):
    seen = run(fresh, f"thread_pool({runnables}, 2.0)")
    assert seen == {
        "late": 0,
        "reports": [],
        "survivor_last": True,
        "wrong_thread": 0,
        "left": [0, 0],
    }


def test_workers_subscribe_to_labels_whose_children_change_and_that_go(fresh):
    workers = 3
    seen = run(fresh, f"adopt_race({workers}, 2.0)")
    assert seen == {
        "late": 0,
        "reports": [],
        "foreign_children": 0,
        "out_of_order": 0,
        "delivered": True,
        "survivors_last": [True] * workers,
        "wrong_thread": 0,
        "left": [0, 0],
    }
