# The library's sources, listed once: R's build (Makevars) includes this file and CMake
# reads it (CMakeLists.txt). One file per line, relative to src/.
KESTAV_SOURCES = \
  linalg/kernels.cpp \
  linalg/kernels_baseline.cpp \
  linalg/kernels_avx2.cpp \
  linalg/gram.cpp \
  prepare/prepare.cpp \
  path/walk.cpp \
  path/entry.cpp \
  solvers/coordinate_admm/path.cpp \
  solvers/coordinate_admm/entry.cpp \
  solvers/linearized_admm/path.cpp \
  solvers/linearized_admm/entry.cpp \
  host/console.cpp \
  host/lapack.cpp \
  host/exports.cpp
