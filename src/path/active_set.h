// The elastic-net method of polish (path/vertex.h): with a quadratic penalty the optimum is
// no vertex, and polish solves the square optimality system in (b0, β_A, u_Z) on the warm
// start's zero residuals Z and nonzero coefficients A, then corrects Z and A from every
// assumption the solution breaks (a primal-dual active-set step) and solves again, a
// bounded number of times.
#ifndef KESTAV_PATH_ACTIVE_SET_H
#define KESTAV_PATH_ACTIVE_SET_H

#include "path/polish_state.h"
#include "path/vertex.h"

namespace kestav {
namespace vertex_detail {

class ElasticNetActiveSet : public PolishState {
 public:
  using PolishState::PolishState;

  // The system from the warm start's sets, corrected until its solution holds (certified)
  // or the corrections run out; `corrections` counts those made after the first system.
  VertexStatus run(int& corrections);

 private:
  bool assemble_system(int& size);
  bool system_solution_holds() const;
  void correct_sets();
  void fit_rows_to_support(int left_side);
};

}  // namespace vertex_detail
}  // namespace kestav

#endif
