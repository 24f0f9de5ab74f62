"""Greedy edge-collapse simplification of triangle meshes.

simplify() works on numpy arrays, simplify_file() on mesh files. Both run
the module in a working folder of their own and serialise calls within the
process; use separate processes to simplify in parallel.
"""

from collections import namedtuple

from ._plenth import InputError, OutputError, simplify_file
from ._plenth import simplify as _simplify

__all__ = ["simplify", "simplify_file", "Simplified", "InputError", "OutputError"]

Simplified = namedtuple("Simplified", "vertices faces source_vertex figures")


def simplify(vertices, faces, workdir=None):
    return Simplified(*_simplify(vertices, faces, workdir))


simplify.__doc__ = _simplify.__doc__

for _error in (InputError, OutputError):
    _error.__module__ = __name__
