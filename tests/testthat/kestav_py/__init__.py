"""Python side of KESTAV's checks: the library binding and the exact references.

    binding    ctypes wrappers of the routines of include/kestav.h, called as R calls them
    reference  the exact optimum of the penalized problem (scipy's HiGHS), its objective,
               a duality bound for lam2 > 0 and the optimality (KKT) check of a given fit

The folder sits beside the R tests because they run reference.py (through qr_reference.py)
from wherever testthat runs them, the copy R CMD check makes included, and tests/python is
left out of the source package. tests/python/test_reference.py, bench/compare_peers.py and
experiments/defaults.py add this folder to sys.path and import the same modules.
"""
