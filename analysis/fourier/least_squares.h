// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tessivar {

// The observations every fit of this area takes: times, magnitudes and (when
// not empty) errors of one length, times and magnitudes finite, errors finite
// and above 0; else a RunError naming the first that is not.
void check_observations(const std::vector<double>& time, const std::vector<double>& mag,
                        const std::vector<double>& mag_err);

// A weighted linear least-squares solution: coefficients, their covariance
// (X^T W X)^-1 as a p x p row-major matrix, not scaled by the residuals, and
// chi-square = sum of w * residual^2.
struct LinearSolution {
  std::vector<double> coefficients;
  std::vector<double> covariance;
  double chi2 = 0;
};

// Solves min sum w_i (y_i - (X c)_i)^2 for the n x p row-major design matrix X
// (n >= p) by GSL's SVD; weight empty: all 1. Columns that are linearly
// dependent are a RunError, since their coefficients would mean nothing.
LinearSolution solve_linear(const std::vector<double>& design, std::size_t p,
                            const std::vector<double>& y, const std::vector<double>& weight);

// The residuals f (length n) of parameters x, and where jacobian is not null
// their derivatives df_i/dx_j into jacobian (n x p, row-major).
using ResidualFunction = std::function<void(const double* x, double* f, double* jacobian)>;

struct NonlinearSolution {
  std::vector<double> x;
  std::vector<double> covariance;  // (J^T W J)^-1, p x p, not scaled by the residuals
  double chi2 = 0;
  bool converged = false;  // false: the iteration limit was reached or no step helped
};

// Levenberg-Marquardt (GSL's trust-region driver) from x0 over n weighted
// residuals; weight empty: all 1. Each step is solved by a QR decomposition
// of the scaled Jacobian, or with normal_equations by a Cholesky
// decomposition of J^T W J, formed once per Jacobian rather than once per
// trial step: for many residuals and a well-conditioned problem, several
// times faster.
NonlinearSolution solve_nonlinear(const ResidualFunction& residuals, std::size_t n,
                                  const std::vector<double>& x0, const std::vector<double>& weight,
                                  std::size_t max_iterations = 200, bool normal_equations = false);

}  // namespace tessivar
