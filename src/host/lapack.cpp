// Binding to the standard Fortran LAPACK interface (Debian's liblapack standalone, R's
// LAPACK inside R). Character arguments carry hidden lengths after the explicit arguments.
#include <cstddef>

#include "host/host.h"

extern "C" void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n,
                        double* a, const int* lda, const double* vl, const double* vu,
                        const int* il, const int* iu, const double* abstol, int* m, double* w,
                        double* z, const int* ldz, int* isuppz, double* work, const int* lwork,
                        int* iwork, const int* liwork, int* info, std::size_t jobz_len,
                        std::size_t range_len, std::size_t uplo_len);

namespace kestav {
namespace host {

void dsyevr(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
            const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
            const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
            double* work, const int* lwork, int* iwork, const int* liwork, int* info) {
  dsyevr_(jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, isuppz, work,
          lwork, iwork, liwork, info, 1, 1, 1);
}

}  // namespace host
}  // namespace kestav
