// Benchmark of both path solvers on fixed-seed problems.
//
//   kestav_bench [--problems small,tall,wide,large] [--solvers cd,lin] [--out table.md]
//                [--label text] [--sigma-cd v] [--sigma-lin v] [--eps v] [--lminratio v]
//                [--maxiter k] [--nlambda k] [--pass-only] [--no-children]
//   kestav_bench --dump problem prefix      (writes prefix.x and prefix.y)
//
// Per problem and solver it reports:
// - the path time of the entry point (qraenet_ or qraenetv_, standardization included), the
//   least of several runs on fresh copies of the inputs;
// - total iterations, errflag and stored fits;
// - coordinate-descent sweeps of the first solver, counted exactly by kestav_bench_counts,
//   a separate build of the library whose inner-product kernels count their calls (the
//   library itself carries no counter); for the second solver one iteration is one pass;
// - the time of one pass of the solver's inner products over the usable columns of the
//   prepared design (the kernel each solver calls per predictor), its bandwidth in bytes
//   of the design per second, and the ratio to a streaming-read probe over an array of the
//   same size (a sum with eight independent accumulators) measured right after it;
// - the path time expressed in passes (path time / pass time);
// - the time of the two products of one stopping test read from x in place, as the solvers
//   do, and from a transposed copy of the design (which the solvers no longer make);
// - the peak resident memory of one call, measured in a fresh child process: its high
//   water mark after the call and the growth over the resident size just before the call.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "problems.h"
#include "timing.h"
#include "linalg/kernels.h"

namespace {

using bench::Clock;
using bench::g_sink;
using bench::least_time;
using bench::seconds_since;

// Streaming read of n doubles with eight independent accumulators: bounded by the memory
// (or cache) level that holds the array, not by the latency of one addition chain.
double probe_sum(const double* a, std::int64_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    s0 += a[i];
    s1 += a[i + 1];
    s2 += a[i + 2];
    s3 += a[i + 3];
    s4 += a[i + 4];
    s5 += a[i + 5];
    s6 += a[i + 6];
    s7 += a[i + 7];
  }
  for (; i < n; ++i) s0 += a[i];
  return ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
}

struct Args {
  std::vector<std::string> problems{"small", "tall", "wide", "large"};
  std::vector<std::string> solvers{"cd", "lin"};
  std::string out, label;
  bench::Settings settings;
  std::string settings_args;  // forwarded to the child processes
  std::string memory_child;   // "--memory problem solver" mode
  std::string memory_solver;
  std::string dump_problem;   // "--dump problem prefix" mode
  std::string dump_prefix;
  bool pass_only = false;     // only the pass and the probe, no path
  bool no_children = false;   // no sweep count, no memory measurement
};

bool parse(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (k == "--pass-only" || k == "--no-children") {
      (k == "--pass-only" ? a.pass_only : a.no_children) = true;
      continue;
    }
    if (k == "--memory" || k == "--dump") {
      if (i + 2 >= argc) return false;
      (k == "--memory" ? a.memory_child : a.dump_problem) = argv[++i];
      (k == "--memory" ? a.memory_solver : a.dump_prefix) = argv[++i];
      continue;
    }
    if (!value(v)) return false;
    bench::Settings& s = a.settings;
    bool forward = true;
    if (k == "--problems") {
      a.problems = bench::split_list(v);
      forward = false;
    } else if (k == "--solvers") {
      a.solvers = bench::split_list(v);
      forward = false;
    } else if (k == "--out") {
      a.out = v;
      forward = false;
    } else if (k == "--label") {
      a.label = v;
      forward = false;
    } else if (k == "--sigma-cd") {
      s.sigma_cd = std::atof(v.c_str());
    } else if (k == "--sigma-lin") {
      s.sigma_lin = std::atof(v.c_str());
    } else if (k == "--eps") {
      s.eps_abs = s.eps_rel = std::atof(v.c_str());
    } else if (k == "--epscd") {
      s.epscd = std::atof(v.c_str());
    } else if (k == "--lminratio") {
      s.lminratio = std::atof(v.c_str());
    } else if (k == "--maxiter") {
      s.maxiter = std::atoi(v.c_str());
    } else if (k == "--nlambda") {
      s.nlambda = std::atoi(v.c_str());
    } else {
      return false;
    }
    if (forward) a.settings_args += " " + k + " " + v;
  }
  return true;
}

std::string self_dir() {
  char buf[4096];
  const ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (len <= 0) return ".";
  buf[len] = '\0';
  std::string p(buf);
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Runs a command and parses "key=value" words from its standard output.
std::map<std::string, std::string> run_child(const std::string& cmd) {
  std::map<std::string, std::string> kv;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return kv;
  char buf[4096];
  std::string all;
  while (std::fgets(buf, sizeof(buf), f) != nullptr) all += buf;
  pclose(f);
  std::stringstream ss(all);
  std::string word;
  while (ss >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) kv[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return kv;
}

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long maxrss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // kilobytes on Linux
}

// Child mode: one call on a freshly generated problem; reports resident sizes in KB.
int memory_child(const Args& a) {
  const bench::ProblemRecipe* recipe = bench::find_problem(a.memory_child);
  if (recipe == nullptr) return 2;
  const bool lin = a.memory_solver == "lin";
  const bench::Problem pr = bench::make_problem(*recipe);
  bench::CallInputs in = bench::make_inputs(pr, a.settings, lin);
  bench::Fit f = bench::make_outputs(pr, a.settings);
  const long before = resident_kb();
  const long hwm_before = maxrss_kb();
  bench::run_entry(pr, a.settings, lin, in, f);
  const long hwm_after = maxrss_kb();
  std::printf("rss_before_kb=%ld hwm_before_kb=%ld hwm_after_kb=%ld errflag=%d\n", before,
              hwm_before, hwm_after, f.errflag);
  return 0;
}

// Dump mode: writes the raw design (column-major) and response of a problem as doubles in
// the machine's byte order to prefix.x and prefix.y, and prints nobs and nvars, for the
// comparison with other solvers (bench/compare_peers.py).
int dump_problem(const Args& a) {
  const bench::ProblemRecipe* recipe = bench::find_problem(a.dump_problem);
  if (recipe == nullptr) return 2;
  const bench::Problem pr = bench::make_problem(*recipe);
  for (const char* ext : {".x", ".y"}) {
    const std::vector<double>& v = ext[1] == 'x' ? pr.x : pr.y;
    std::ofstream f(a.dump_prefix + ext, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()),
            static_cast<std::streamsize>(v.size() * sizeof(double)));
    if (!f) return 1;
  }
  std::printf("nobs=%d nvars=%d sigma_cd=%.17g sigma_lin=%.17g\n", pr.nobs, pr.nvars,
              recipe->sigma_cd, recipe->sigma_lin);
  return 0;
}

struct Row {
  std::string problem, solver;
  int nobs = 0, nvars = 0;
  double sigma = 0, lminratio = 0;
  double path_s = 0;
  int runs = 0;
  int niter = 0, errflag = 0, nfit = 0;
  std::string sweeps = "n/a";
  double pass_s = 0, probe_s = 0, flops_per_elem = 0;
  double test_x_s = 0, test_copy_s = 0;  // stopping-test products: x in place, a copy
  double peak_mb = -1, extra_mb = -1;
};

Row measure(const Args& a, const bench::Problem& pr, const std::string& solver) {
  const bench::Settings& s = a.settings;
  const bool lin = solver == "lin";
  Row row;
  row.problem = pr.name;
  row.solver = lin ? "qraenetv_ (linearized)" : "qraenet_ (coordinate descent)";
  row.nobs = pr.nobs;
  row.nvars = pr.nvars;
  row.sigma = lin ? s.sigma_lin_for(pr.recipe) : s.sigma_cd_for(pr.recipe);
  row.lminratio = s.lminratio_for(pr.recipe);

  // Path time: least of up to five runs, fewer when one run is long. With --pass-only a
  // single fit (nlambda = 1) only prepares the design.
  bench::Settings ps = s;
  if (a.pass_only) ps.nlambda = 1;
  bench::Fit fit = bench::make_outputs(pr, ps);
  std::vector<double> prepared;
  double best = 1e300, total = 0;
  for (int run = 0; run < 5 && (run == 0 || total < 20.0) && (run == 0 || !a.pass_only);
       ++run) {
    bench::CallInputs in = bench::make_inputs(pr, ps, lin);
    const auto t0 = Clock::now();
    bench::run_entry(pr, ps, lin, in, fit);
    const double t = seconds_since(t0);
    best = std::min(best, t);
    total += t;
    row.runs = run + 1;
    if (run == 0) prepared = in.x;  // the design as the path engine saw it
  }
  row.path_s = best;
  row.niter = fit.niter;
  row.errflag = fit.errflag;
  row.nfit = fit.nfit;

  // One pass of the solver's inner products over the prepared design.
  const std::int64_t n = pr.nobs;
  const std::int64_t elems = n * pr.nvars;
  bench::Rng rng(99);
  std::vector<double> theta(n), r(n), z(n), w(n);
  for (std::int64_t i = 0; i < n; ++i) {
    theta[i] = 0.01 * rng.normal();
    r[i] = rng.normal();
    z[i] = rng.normal();
    w[i] = rng.normal();
  }
  const double* x = prepared.data();
  const double sigma = s.sigma_cd_for(pr.recipe);
  auto pass = [&] {
    double acc = 0;
    if (lin) {
      for (int j = 0; j < pr.nvars; ++j) acc += kestav::dot(w.data(), x + j * n, n);
    } else {
      for (int j = 0; j < pr.nvars; ++j) {
        acc += kestav::dot_augmented(x + j * n, theta.data(), r.data(), z.data(), sigma, n);
      }
    }
    g_sink = acc;
  };
  row.flops_per_elem = lin ? 2 : 5;
  // The pass and the probe take turns, so that both see the same state of a shared machine.
  std::vector<double> probe(prepared);  // same size, same values, its own pages
  row.pass_s = row.probe_s = 1e300;
  for (int round = 0; round < 5; ++round) {
    row.pass_s = std::min(row.pass_s, least_time(pass, 0.05, 3));
    row.probe_s = std::min(row.probe_s,
                           least_time([&] { g_sink = probe_sum(probe.data(), elems); }, 0.05, 3));
  }

  // The two products of a stopping test (Xᵀ(u − v) and Xᵀw with the intercept's row of
  // ones), read from x in place as the solvers do, against the same products over a
  // transposed copy that holds the row of ones and then every column, one row after another
  // (what the copy xt of earlier versions held).
  {
    std::vector<double> copy(static_cast<std::size_t>(n) * (pr.nvars + 1), 1.0);
    std::copy(x, x + elems, copy.begin() + n);
    const std::vector<int> usable(pr.nvars, 1), all(pr.nvars + 1, 1);
    row.test_x_s = row.test_copy_s = 1e300;
    for (int round = 0; round < 3; ++round) {
      row.test_x_s = std::min(row.test_x_s, least_time([&] {
        g_sink = kestav::column_product_norms(x, n, pr.nvars, usable.data(), true, r.data(),
                                              z.data(), w.data()).diff;
      }, 0.05, 3));
      row.test_copy_s = std::min(row.test_copy_s, least_time([&] {
        g_sink = kestav::column_product_norms(copy.data(), n, pr.nvars + 1, all.data(), false,
                                              r.data(), z.data(), w.data()).diff;
      }, 0.05, 3));
    }
  }
  if (a.pass_only) return row;

  // Sweeps: exact count from the instrumented build.
  if (a.no_children) return row;
  if (lin) {
    row.sweeps = std::to_string(row.niter);
  } else {
    const std::string counter = self_dir() + "/kestav_bench_counts";
    if (access(counter.c_str(), X_OK) == 0) {
      auto kv = run_child(counter + " " + pr.name + a.settings_args);
      if (kv.count("sweeps")) row.sweeps = kv["sweeps"];
      if (kv.count("niter") && std::atoi(kv["niter"].c_str()) != row.niter) {
        row.sweeps += " (niter differs)";
      }
    }
  }

  // Peak memory of one call in a fresh process. The work arrays do not depend on the number
  // of lambda values, so the child fits five of them (the outputs, sized by nlambda, are
  // the caller's and allocated before the call).
  {
    auto kv = run_child(self_dir() + "/kestav_bench --memory " + pr.name + " " + solver +
                        a.settings_args + " --nlambda 5");
    if (kv.count("hwm_after_kb")) {
      const double after = std::atof(kv["hwm_after_kb"].c_str());
      const double before = std::max(std::atof(kv["rss_before_kb"].c_str()),
                                     std::atof(kv["hwm_before_kb"].c_str()));
      row.peak_mb = after / 1024.0;
      row.extra_mb = std::max(0.0, after - before) / 1024.0;
    }
  }
  return row;
}

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), f, v);
  return buf;
}

std::string table(const Args& a, const std::vector<Row>& rows) {
  const bench::Settings& s = a.settings;
  std::ostringstream o;
  if (!a.label.empty()) o << "### " << a.label << "\n\n";
  o << "Settings: tau " << s.tau << ", lam2 " << s.lam2 << ", nlambda " << s.nlambda
    << " (computed sequence), eps (" << s.eps_abs << ", " << s.eps_rel << "), maxiter "
    << s.maxiter << ", stdflag 1, intflag 1, maxdf = maxvars = nvars, pfl1 = pfl2 = 1; "
    << "qraenet_: epscd " << s.epscd << "; qraenetv_: gamma " << s.gamma
    << ". sigma is qraenet_'s penalty and qraenetv_'s proximal weight s (penalty s / eigmax)."
    << "\n\n";
  o << "| problem | n × p | solver | lminratio | sigma | path s | iterations | CD sweeps | "
       "errflag | fits | pass ms | pass GB/s | probe GB/s | pass/probe | pass GFlop/s | "
       "path in passes | test ms, x | test ms, copy | design MB | call peak MB | "
       "call growth MB |\n";
  o << "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:"
       "|---:|---:|---:|\n";
  for (const Row& r : rows) {
    const double bytes = 8.0 * r.nobs * r.nvars;
    const double pass_bw = bytes / r.pass_s / 1e9;
    const double probe_bw = bytes / r.probe_s / 1e9;
    const std::string dash = "–";
    const bool path = !a.pass_only;
    o << "| " << r.problem << " | " << r.nobs << " × " << r.nvars << " | " << r.solver << " | "
      << fmt("%g", r.lminratio) << " | " << fmt("%g", r.sigma) << " | "
      << (path ? fmt("%.3f", r.path_s) : dash) << " | "
      << (path ? std::to_string(r.niter) : dash) << " | " << (path ? r.sweeps : dash) << " | "
      << (path ? std::to_string(r.errflag) : dash) << " | "
      << (path ? std::to_string(r.nfit) : dash) << " | " << fmt("%.3f", r.pass_s * 1e3)
      << " | " << fmt("%.1f", pass_bw) << " | " << fmt("%.1f", probe_bw) << " | "
      << fmt("%.2f", pass_bw / probe_bw) << " | "
      << fmt("%.2f", r.flops_per_elem * r.nobs * r.nvars / r.pass_s / 1e9) << " | "
      << (path ? fmt("%.0f", r.path_s / r.pass_s) : dash) << " | "
      << fmt("%.3f", r.test_x_s * 1e3) << " | " << fmt("%.3f", r.test_copy_s * 1e3) << " | "
      << fmt("%.1f", bytes / 1048576.0) << " | "
      << (r.peak_mb >= 0 ? fmt("%.1f", r.peak_mb) : "n/a") << " | "
      << (r.extra_mb >= 0 ? fmt("%.1f", r.extra_mb) : "n/a") << " |\n";
  }
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parse(argc, argv, a)) {
    std::fprintf(stderr, "usage: see the comment at the top of bench/kestav_bench.cpp\n");
    return 2;
  }
  if (!a.memory_child.empty()) return memory_child(a);
  if (!a.dump_problem.empty()) return dump_problem(a);

  std::vector<Row> rows;
  for (const std::string& name : a.problems) {
    const bench::ProblemRecipe* recipe = bench::find_problem(name);
    if (recipe == nullptr) {
      std::fprintf(stderr, "unknown problem %s\n", name.c_str());
      return 2;
    }
    const bench::Problem pr = bench::make_problem(*recipe);
    for (const std::string& solver : a.solvers) {
      std::fprintf(stderr, "%s / %s ...\n", name.c_str(), solver.c_str());
      rows.push_back(measure(a, pr, solver));
      std::fprintf(stderr, "  path %.3f s, %d iterations, errflag %d\n", rows.back().path_s,
                   rows.back().niter, rows.back().errflag);
    }
  }
  const std::string t = table(a, rows);
  std::fputs(t.c_str(), stdout);
  if (!a.out.empty()) {
    std::ofstream f(a.out);
    f << t;
  }
  return 0;
}
