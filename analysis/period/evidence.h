// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The last ranking of a search's candidates: by how well a light curve of
// harmonics, as many as the data support, explains every band at each
// candidate, and the fundamental preferred over its multiples when the
// multiple predicts unseen stretches of time no better.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {

// Harmonics tried at each candidate, 1..max_evidence_harmonics.
inline constexpr int max_evidence_harmonics = 8;
// Folds of the cross-validation, each a contiguous stretch of time.
inline constexpr int evidence_folds = 5;
// Multiples n P, n up to this, give way to P.
inline constexpr int max_multiple = 8;
// How far the best candidate's frequency may move, in 1 / baseline.
inline constexpr double refine_reach = 0.5;
// A multiple gives way to its fundamental when the fundamental's held-out
// error is at most this much larger: the error of a few folds is itself
// uncertain by some per cent.
inline constexpr double held_out_tolerance = 0.05;
// A light curve of fewer cycles than this at the best candidate's period
// gives way to the period n times shorter when the harmonics of the best's
// curve that are not multiples of n have at most subharmonic_limit times the
// amplitude (root sum of squares) of those that are.
inline constexpr double few_cycles = 10;
inline constexpr double subharmonic_limit = 0.5;
// Candidates ranked by evidence: the robust fit's best few and the next.
inline constexpr std::size_t evidence_ranked = 12;
// The program's own best keeps its place unless another candidate's
// criterion is lower by more than this many times log N.
inline constexpr double anchor_margin = 2.0;

// One candidate's evidence at frequency f (cycles per day): the Bayesian
// information criterion of the best number of harmonics (per band a mean and
// a first harmonic of its own, harmonics 2..K of a shape the bands share,
// each band's noise scale fitted), and that number.
struct Evidence {
  double criterion = 0;  // infinite where no model can be fitted
  int harmonics = 0;
};
Evidence evidence_at(const std::vector<Prepared>& bands, double f);

// Reorders peaks (the program's own ranking, best first): the first keeps
// its place unless another whose period is a whole multiple or fraction of
// its own has a criterion lower by more than anchor_margin times log N;
// then while one of the others is the best's period divided by a whole
// number and predicts held-out time (contiguous-block cross-validation, the
// least error over the numbers of harmonics) as well, it takes the first
// place; over fewer than few_cycles cycles, one whose period is n times
// shorter takes it when the best's curve mostly repeats n times a cycle.
// The rest follow by their criterion. The first is then moved to
// where its light curve fits best, within refine_reach / baseline, its
// power taken from model. Fills each peak's criterion, its difference from
// the first's and why it stands where it does.
void rank_by_evidence(std::vector<Peak>& peaks, const std::vector<Prepared>& bands, double baseline,
                      const Model& model);

}  // namespace tessivar::period_search
