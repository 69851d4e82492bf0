// The signals that end a run write out the diagnostics that wait in the
// run's block before the process dies of them: SIGHUP, SIGINT, SIGTERM,
// SIGPIPE and SIGXFSZ, those not ignored. A handler already in place for
// one of them (the in-place fix's, which removes its temporary file) still
// runs, after the block is written.
#pragma once

#include "report_block.h"

// From now on the caught signals write `block` out and then die as they
// would have. Call once per run, after any other handler is in place.
void report_signals_catch(ReportBlock& block);

// The block is no longer there to be written (before it is released).
void report_signals_forget();
