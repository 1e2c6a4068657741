// LAPACK as the library uses it: Debian's liblapack standalone, R's LAPACK inside R.
// Character arguments carry hidden lengths after the explicit arguments.
#include <cstddef>
#include <cstdint>

#include "host/host.h"

extern "C" void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n,
                        double* a, const int* lda, const double* vl, const double* vu,
                        const int* il, const int* iu, const double* abstol, int* m, double* w,
                        double* z, const int* ldz, int* isuppz, double* work, const int* lwork,
                        int* iwork, const int* liwork, int* info, std::size_t jobz_len,
                        std::size_t range_len, std::size_t uplo_len);

namespace kestav {
namespace host {

void system_dsyevr(const char* jobz, const char* range, const char* uplo, const int* n,
                   double* a, const int* lda, const double* vl, const double* vu, const int* il,
                   const int* iu, const double* abstol, int* m, double* w, double* z,
                   const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
                   const int* liwork, int* info) {
  dsyevr_(jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, isuppz, work,
          lwork, iwork, liwork, info, 1, 1, 1);
}

const Lapack& system_lapack() {
  static const Lapack lapack;
  return lapack;
}

EigenStatus lapack_largest_eigenvalue(const void* solver, int n, Workspace& ws, MatrixFill fill,
                                      void* fill_state, double* value) {
  const Dsyevr dsyevr = static_cast<const Lapack*>(solver)->dsyevr;
  const std::int64_t order = n > 0 ? n : 0;
  WorkArray<double> a = ws.get<double>(order * order);
  WorkArray<double> w = ws.get<double>(order);
  WorkArray<double> z = ws.get<double>(order);
  WorkArray<int> isuppz = ws.get<int>(2);
  if (ws.failed()) return EigenStatus::refused;
  if (!fill(fill_state, a.data())) return EigenStatus::not_formed;

  // Only the largest eigenvalue (index n of n), no eigenvectors, lower triangle.
  const double vl = 0.0, vu = 0.0, abstol = 0.0;
  int found = 0, info = 0;
  double work_query = 0.0;
  int iwork_query = 0;
  const int query = -1;
  dsyevr("N", "I", "L", &n, a.data(), &n, &vl, &vu, &n, &n, &abstol, &found, w.data(), z.data(),
         &n, isuppz.data(), &work_query, &query, &iwork_query, &query, &info);
  if (info > 0) return EigenStatus::failed;

  // The optimal size comes back as a double, truncated toward zero; a size beyond any
  // 32-bit count is refused like any other oversized request.
  const std::int64_t lwork64 =
      work_query < 4.0e9 ? static_cast<std::int64_t>(work_query > 0.0 ? work_query : 0.0)
                         : std::int64_t{1} << 40;
  WorkArray<double> work = ws.get<double>(lwork64);
  // One integer more, in front of the array the driver sees: when the reference dstebz
  // (LAPACK 3.11) fails with INFO = 2 it writes IBLOCK(M) with M = 0, the element before
  // IWORK (seen for Gram matrices that split into blocks, the largest eigenvalue alone in
  // its block, with exactly representable entries).
  WorkArray<int> iwork = ws.get<int>(static_cast<std::int64_t>(iwork_query) + 1);
  if (ws.failed()) return EigenStatus::refused;
  const int lwork = static_cast<int>(lwork64);
  const int liwork = iwork_query;
  int* const iwork_data = iwork.data() == nullptr ? nullptr : iwork.data() + 1;

  dsyevr("N", "I", "L", &n, a.data(), &n, &vl, &vu, &n, &n, &abstol, &found, w.data(), z.data(),
         &n, isuppz.data(), work.data(), &lwork, iwork_data, &liwork, &info);
  if (info > 0) return EigenStatus::failed;
  *value = w[0];
  return EigenStatus::ok;
}

}  // namespace host
}  // namespace kestav
