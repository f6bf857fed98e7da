// The fit's resources: the threads of its passes, the work areas they take
// and the memory those need, decided in one place before a fit or a step of
// a model search (fit_resources.cpp). The passes themselves neither look
// at the machine nor stop the program.
#pragma once

// Chooses the threads of the next fit's passes: no more than the user allows
// and the cores free now, started here if they must be (never inside a pass).
void PrepareFitThreads();
// The threads, then the work area of the next fit of the program's model,
// sized by the records in analysis and its parameters, before its first
// pass: without the memory for it, the program's memory message and stop.
void PrepareFitResources();
// The work area ahead of a fit, while the menu waits: for the current model,
// or one of every variable but the time and the status; a failure here is
// no error (the fit's own preparation tells it). On a modest number of
// records the pass then runs once in it on the fit's threads, with results
// that go nowhere, so that the first fit does not pay for their first run.
void PrepareFitWorkAreaAhead();
// Whether the fits from now on share their first cycle's sums at zero: the
// candidate fits of a model search, where the next candidate has the same
// first terms and another last one, and sums only its own columns. The
// other fits sum their first cycle whole, so that a fit of the menu costs
// the same each time; the numbers are the same either way.
void ShareFirstCycleSums(bool share);
// The columns of the continuous terms among candidates [1..count] kept whole
// for the fits of a model search that follow, where the memory holds them
// with room to spare (else the passes build them as before; the numbers are
// the same); released by ReleaseCandidateColumns.
struct ModelTerm;
void PrepareCandidateColumns(const ModelTerm* candidates, int count);
void ReleaseCandidateColumns();
#if defined(RISKFIT_TEST_HOOKS)
// The passes and the side fits from now on on this many threads, as far as
// they start; 0 returns to the choice by the free cores.
void SetPassThreads(int threads);
// Gives the program's work area back, and the warm-up of the pass is to
// come again, as before the first fit of a session.
void ReleaseFitWorkArea();
#endif

#if !defined(RISKFIT_COPROCESSOR)
struct SideFit;
// The threads for side fits: as PrepareFitThreads chooses them.
int SideFitThreads();
// Prepares fits [0..count), made for the threads chosen for the search,
// for the models of a step of up to this many parameters, from the first
// on: all of them while their work areas together stay within a bound, as
// many as the memory holds with room to spare. Tells how many it prepared;
// fewer than two are not to be used (the step's models then run one
// after another on the program's fit, whose pass has the threads).
int PrepareSideFits(SideFit* const* fits, int count, int parameters);
#endif
