# The library's sources, listed once: R's build (Makevars) includes this file and CMake
# reads it (CMakeLists.txt). One file per line, relative to src/.
KESTAV_SOURCES = \
  linalg/kernels.cpp \
  linalg/kernels_baseline.cpp \
  linalg/kernels_avx2.cpp \
  linalg/gram.cpp \
  linalg/lu.cpp \
  prepare/prepare.cpp \
  path/validate.cpp \
  path/lambda.cpp \
  path/state.cpp \
  path/admm.cpp \
  path/objective.cpp \
  path/walk.cpp \
  path/certificate.cpp \
  path/vertex.cpp \
  path/crossover.cpp \
  path/entry.cpp \
  solvers/coordinate_admm/coordinate_admm.cpp \
  solvers/linearized_admm/linearized_admm.cpp \
  solvers/solvers.cpp \
  host/console.cpp \
  host/lapack.cpp \
  host/routines.cpp \
  host/extended.cpp \
  host/exports.cpp
