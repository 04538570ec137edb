// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/least_squares.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "analysis/run_error.h"

namespace tessivar {
namespace {

// GSL's default error handler aborts the process; every status is checked here instead.
void quiet_gsl() {
  // The handler is global to the process, so one switch serves all later fits; call_once lets fits
  // on several threads arrive here together.
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

// These deleters let the solvers below throw at any point without leaking what GSL allocated.
struct MatrixFree {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
using Matrix = std::unique_ptr<gsl_matrix, MatrixFree>;
using Vector = std::unique_ptr<gsl_vector, VectorFree>;

// The null test works only once quiet_gsl has run; with GSL's default handler a failed allocation
// would abort before returning. The elements start uninitialised, so callers fill them all or pass
// the matrix as an output.
Matrix matrix(std::size_t n, std::size_t p) {
  Matrix m(gsl_matrix_alloc(n, p));
  if (!m) throw RunError(ErrorNumber::internal, "out of memory for a least-squares fit");
  return m;
}
Vector vector(std::size_t n) {
  Vector v(gsl_vector_alloc(n));
  if (!v) throw RunError(ErrorNumber::internal, "out of memory for a least-squares fit");
  return v;
}

// Copies by element because a gsl_matrix may have a row stride wider than its columns. The result
// is packed by row: in a 3 x 3 matrix, element (1, 2) lands at index 5.
std::vector<double> to_vector(const gsl_matrix* m) {
  std::vector<double> out(m->size1 * m->size2);
  for (std::size_t i = 0; i < m->size1; ++i)
    for (std::size_t j = 0; j < m->size2; ++j) out[i * m->size2 + j] = gsl_matrix_get(m, i, j);
  return out;
}

// What GSL passes back to eval_f and eval_df through its void pointer. It borrows the residual
// function, which must outlive the solve, and keeps one Jacobian buffer for reuse between
// evaluations.
struct Problem {
  const ResidualFunction* residuals;
  std::size_t n, p;
  std::vector<double> jacobian;
};

int eval_f(const gsl_vector* x, void* data, gsl_vector* f) {
  auto& problem = *static_cast<Problem*>(data);
  (*problem.residuals)(x->data, f->data, nullptr);
  return GSL_SUCCESS;
}

// The residual function writes f on every call, so a scratch vector takes it here. Derivatives go
// through a packed buffer because J's rows need not be contiguous. Neither callback applies
// weights: GSL multiplies by sqrt(w) itself.
int eval_df(const gsl_vector* x, void* data, gsl_matrix* J) {
  auto& problem = *static_cast<Problem*>(data);
  problem.jacobian.resize(problem.n * problem.p);
  std::vector<double> f(problem.n);
  (*problem.residuals)(x->data, f.data(), problem.jacobian.data());
  for (std::size_t i = 0; i < problem.n; ++i)
    for (std::size_t j = 0; j < problem.p; ++j)
      gsl_matrix_set(J, i, j, problem.jacobian[i * problem.p + j]);
  return GSL_SUCCESS;
}

}  // namespace

void check_observations(const std::vector<double>& time, const std::vector<double>& mag,
                        const std::vector<double>& mag_err) {
  // Lengths are compared first, since the loop below indexes all the vectors by time's length.
  if (mag.size() != time.size() || (!mag_err.empty() && mag_err.size() != time.size()))
    throw RunError(ErrorNumber::period, "times, magnitudes and errors differ in length");
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (!std::isfinite(time[i]) || !std::isfinite(mag[i]))
      throw RunError(ErrorNumber::period, "observation " + std::to_string(i + 1) +
                                              " has a time or magnitude that is "
                                              "not a finite number");
    // Written as a negated comparison so that NaN fails too. A zero error would turn into an
    // infinite weight 1 / error^2.
    if (!mag_err.empty() && !(mag_err[i] > 0 && std::isfinite(mag_err[i])))
      throw RunError(ErrorNumber::period, "observation " + std::to_string(i + 1) +
                                              " has an error that is not a number above 0");
  }
}

LinearSolution solve_linear(const std::vector<double>& design, std::size_t p,
                            const std::vector<double>& y, const std::vector<double>& weight) {
  // Has to come before the first allocation, so that failures come back as null or a status.
  quiet_gsl();
  // Magnitudes or weights near the limits of a double overflow the sums;
  // what comes out then is no fit.
  const auto overflow = [] {
    throw RunError(ErrorNumber::period,
                   "the least-squares sums overflow: magnitudes or errors this large or small "
                   "cannot be fitted");
  };
  // An error of 1e-200 is valid by itself, but its square underflows to 0 and the weight becomes
  // infinite. An empty weight vector passes.
  if (!std::all_of(weight.begin(), weight.end(), [](double w) { return std::isfinite(w); }))
    overflow();
  const std::size_t n = y.size();
  Matrix X = matrix(n, p), cov = matrix(p, p);
  Vector Y = vector(n), W = vector(n), c = vector(p);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) gsl_matrix_set(X.get(), i, j, design[i * p + j]);
    gsl_vector_set(Y.get(), i, y[i]);
    gsl_vector_set(W.get(), i, weight.empty() ? 1.0 : weight[i]);
  }
  std::unique_ptr<gsl_multifit_linear_workspace, decltype(&gsl_multifit_linear_free)> work(
      gsl_multifit_linear_alloc(n, p), gsl_multifit_linear_free);
  if (!work) throw RunError(ErrorNumber::internal, "out of memory for a least-squares fit");
  std::size_t rank = 0;
  double chi2 = 0;
  // Singular values below 1e-12 of the largest count as zero: the rank says so.
  const int status = gsl_multifit_wlinear_tsvd(X.get(), W.get(), Y.get(), 1e-12, c.get(), cov.get(),
                                               &chi2, &rank, work.get());
  // A deficient rank still comes with a success status, so it is tested separately. With columns 1
  // and E and every point at cycle 7, the second column is 7 times the first: rank 1 for p = 2.
  // fit_ephemeris catches this error and reports no ephemeris.
  if (status != GSL_SUCCESS || rank < p)
    throw RunError(ErrorNumber::period,
                   "the observations do not determine the fit: too few distinct times, or "
                   "phases at this period, for " +
                       std::to_string(p) + " coefficients");
  // Finite input can still overflow here: a residual of 1e200 squares to infinity.
  bool finite = std::isfinite(chi2);
  for (std::size_t j = 0; j < p; ++j) finite = finite && std::isfinite(gsl_vector_get(c.get(), j));
  if (!finite) overflow();
  LinearSolution out;
  out.coefficients.assign(c->data, c->data + p);
  out.covariance = to_vector(cov.get());
  out.chi2 = chi2;
  return out;
}

NonlinearSolution solve_nonlinear(const ResidualFunction& residuals, std::size_t n,
                                  const std::vector<double>& x0, const std::vector<double>& weight,
                                  std::size_t max_iterations, bool normal_equations) {
  quiet_gsl();
  const std::size_t p = x0.size();
  // GSL keeps pointers to fdf and problem, so both must stay alive while the workspace is in use.
  Problem problem{&residuals, n, p, {}};
  gsl_multifit_nlinear_fdf fdf;
  fdf.f = eval_f;
  fdf.df = eval_df;
  // Second directional derivatives serve only geodesic acceleration, which the plain lm method
  // does not use.
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &problem;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  // Forming J^T W J squares the condition number, 1e6 becoming 1e12, so this choice costs
  // precision on nearly degenerate problems.
  if (normal_equations) params.solver = gsl_multifit_nlinear_solver_cholesky;
  std::unique_ptr<gsl_multifit_nlinear_workspace, decltype(&gsl_multifit_nlinear_free)> work(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p),
      gsl_multifit_nlinear_free);
  if (!work) throw RunError(ErrorNumber::internal, "out of memory for a least-squares fit");
  Vector x = vector(p), w = vector(n);
  for (std::size_t j = 0; j < p; ++j) gsl_vector_set(x.get(), j, x0[j]);
  for (std::size_t i = 0; i < n; ++i) gsl_vector_set(w.get(), i, weight.empty() ? 1.0 : weight[i]);
  // This already evaluates the residuals and the Jacobian at x0.
  if (gsl_multifit_nlinear_winit(x.get(), w.get(), &fdf, work.get()) != GSL_SUCCESS)
    throw RunError(ErrorNumber::period, "the non-linear fit cannot start from these values");
  int info = 0;
  // Convergence is judged by step size and gradient, each to 1e-10. Reaching max_iterations does
  // not throw: the last position is returned with converged false, so callers must look at the
  // flag, as fit_shift does.
  const int status = gsl_multifit_nlinear_driver(max_iterations, 1e-10, 1e-10, 0.0, nullptr,
                                                 nullptr, &info, work.get());
  NonlinearSolution out;
  // No progress possible means the tolerances are finer than the data allow: at the minimum.
  out.converged = status == GSL_SUCCESS || status == GSL_ENOPROG;
  // The position and residual vectors belong to the workspace, so their values are copied out
  // before it is freed on return.
  const gsl_vector* position = gsl_multifit_nlinear_position(work.get());
  out.x.assign(position->data, position->data + p);
  const gsl_vector* f = gsl_multifit_nlinear_residual(work.get());
  // The driver's residuals are already multiplied by sqrt(w).
  double chi2 = 0;
  // Plain squares therefore give the weighted sum: weight 4 and residual 0.5 are stored as 1 and
  // add 1.
  for (std::size_t i = 0; i < n; ++i) chi2 += f->data[i] * f->data[i];
  out.chi2 = chi2;
  Matrix cov = matrix(p, p);
  // The Jacobian held here carries sqrt(w) as well, which makes this (J^T W J)^-1. Callers wanting
  // errors scaled by the scatter multiply by chi2 over the degrees of freedom, as fit_shift does
  // with n - 2.
  gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(work.get()), 0.0, cov.get());
  out.covariance = to_vector(cov.get());
  return out;
}

}  // namespace tessivar
