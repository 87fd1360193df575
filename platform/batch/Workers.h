#pragma once
// Independent pieces of work spread over processes, their results handed on
// in the order of the work, as one process would have produced them.
#include "BatchOutput.h"

#include <cstddef>
#include <functional>

namespace batch {

// How many processes to use for `count` pieces: one per processor for work
// that computes; four per processor for work that mostly waits for the disk
// (each written file is flushed before it replaces the old one, and flushes
// made at once share the file system's journal); at most eight.
int Jobs(std::size_t count, bool waitsForDisk);

// Runs work(0) … work(count - 1) in `jobs` child processes (in this one when
// jobs is 1) and calls deliver() with each result in index order. A piece
// whose process died is delivered as such; once an ending signal arrived
// (posix::CatchEndingSignals), each process finishes the piece it is on, and
// those not begun are delivered as interrupted.
void RunInWorkers(std::size_t count, int jobs, const std::function<FileOutput(std::size_t)>& work,
                  const std::function<void(std::size_t, const FileOutput&)>& deliver);

} // namespace batch
