// The progress line. Inside R it goes through R's Fortran routine intpr(label, nchar, data,
// ndata): with nchar = -1 R takes the label's length from the hidden length argument that
// gfortran appends (size_t, R's FC_LEN_T), so the real length is passed there. A standalone
// build references intpr_ weakly: resolved when R has loaded the library, null otherwise,
// in which case the line goes to standard output.
#include <cstddef>

#include "host/host.h"

#ifndef KESTAV_R_HOST
#include <cstdio>
#endif

extern "C" void intpr_(const char* label, const int* nchar, const int* data, const int* ndata,
                       std::size_t label_len)
#ifndef KESTAV_R_HOST
    __attribute__((weak))
#endif
    ;

namespace kestav {
namespace host {

namespace {
constexpr char kLabel[] = "Number of lambdas completed: ";
constexpr std::size_t kLabelLength = sizeof kLabel - 1;
}  // namespace

void progress_line(void*, int m) {
  const int whole = -1, one = 1;
#ifndef KESTAV_R_HOST
  if (intpr_ == nullptr) {
    std::printf("%s%d\n", kLabel, m);
    std::fflush(stdout);
    return;
  }
#endif
  intpr_(kLabel, &whole, &m, &one, kLabelLength);
}

}  // namespace host
}  // namespace kestav
