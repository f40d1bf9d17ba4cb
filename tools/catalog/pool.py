"""String-pool form of the catalog: repeated values are stored once.

A value that occurs more than once in the tree (same JSON text) and is
longer than a reference is moved into the pool whole, and every occurrence
becomes "@" plus its pool index. Pooling takes the largest repeated value
and does not look inside it, so a pool entry never holds a reference; the
document resolves the tree in one walk and every occurrence shares one
value.
"""

import json
import re

REFERENCE = re.compile(r"@[0-9]+")


def _key(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def _count(value, counts, top):
    if not top:
        key = _key(value)
        counts[key] = counts.get(key, 0) + 1
    if isinstance(value, dict):
        for member in value.values():
            _count(member, counts, False)
    elif isinstance(value, list):
        for member in value:
            _count(member, counts, False)


def _check_plain(value):
    """No text of the content may read as a reference."""
    if isinstance(value, str) and REFERENCE.fullmatch(value):
        raise ValueError(f"content text {value!r} would read as a pool reference")
    if isinstance(value, dict):
        for member in value.values():
            _check_plain(member)
    elif isinstance(value, list):
        for member in value:
            _check_plain(member)


def encode(tree, top_levels=3, min_saving=24):
    """Returns (pool, tree with references). The first `top_levels` levels
    (the tree, its members and their keyed records) are never pooled; a
    value is pooled only where that saves at least `min_saving` characters,
    so short screen names stay inline."""
    _check_plain(tree)
    excluded = set()
    while True:
        pool, encoded = _encode_once(tree, top_levels, min_saving, excluded)
        uses = {}
        _count_references(encoded, uses)
        # An entry that ended up with a single use (its other occurrences sat
        # inside a larger pooled value) saves nothing: inline it and retry.
        single = {_key(entry) for i, entry in enumerate(pool) if uses.get(i, 0) < 2}
        if not single:
            return pool, encoded
        excluded |= single


def _count_references(value, uses):
    if isinstance(value, str) and REFERENCE.fullmatch(value):
        uses[int(value[1:])] = uses.get(int(value[1:]), 0) + 1
    elif isinstance(value, dict):
        for member in value.values():
            _count_references(member, uses)
    elif isinstance(value, list):
        for member in value:
            _count_references(member, uses)


def _encode_once(tree, top_levels, min_saving, excluded):
    counts = {}
    _count(tree, counts, True)
    pool = []
    index = {}

    def visit(value, depth):
        if depth >= top_levels and isinstance(value, (str, list, dict)):
            key = _key(value)
            n = counts[key]
            reference = len(f'"@{len(pool)}"')
            if n > 1 and key not in excluded and (n - 1) * len(key) - n * reference >= min_saving:
                if key not in index:
                    index[key] = len(pool)
                    pool.append(value)
                return f"@{index[key]}"
        if isinstance(value, dict):
            return {name: visit(member, depth + 1) for name, member in value.items()}
        if isinstance(value, list):
            return [visit(member, depth + 1) for member in value]
        return value

    return pool, visit(tree, 0)


def decode(pool, tree):
    """The inverse, as the document does it (used to check a round trip)."""
    if isinstance(tree, str) and REFERENCE.fullmatch(tree):
        return pool[int(tree[1:])]
    if isinstance(tree, dict):
        return {name: decode(pool, member) for name, member in tree.items()}
    if isinstance(tree, list):
        return [decode(pool, member) for member in tree]
    return tree
