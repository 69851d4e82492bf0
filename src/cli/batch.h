// A run over files, as a linter runs: the file-list form (paths and
// folders, no -r), and --check and --diff with either form. The mode is
// decided once, into a BatchPlan, before any file is opened.
//
// Each file goes through the stages with run state of its own. Up to
// `jobs` files run at once, each worker with its own stages and its own
// buffers for what the file's run writes: its reports, its "would fix"
// line or diff. A worker hands its file's output on only when every file
// before it has been handed on, waiting until then, so the output is byte
// for byte what one worker gives, in the order of the paths; the buffers
// are unnamed temporary files behind fixed stream buffers, so memory does
// not grow with the files or with their reports.
#pragma once

#include "options.h"
#include "standard_streams.h"

// Whether the run is to notice each input's encoding: --encoding auto, or
// no -u or --encoding with a form that rewrites files or reads many.
int notices_encoding(const RunSettings& settings);

// Whether the settings ask for a run over files rather than the -r run.
int runs_as_batch(const RunSettings& settings);

// The whole run; yields the exit status.
int run_batch(const RunSettings& settings, const ScanLists& lists, const StandardStreams& streams);
