#pragma once

#include "exec/child_status.h"

namespace pravel {

// The process-wide side of running offices, held by a program's main for as long as offices may
// run: while it lives, SIGCHLD keeps children's statuses (exec/child_status.h) and this process
// is the reaper of its orphaned descendants (adopt_orphaned_descendants), so that a process an
// office leaves behind after its own end stays below this process. Ending it (end_all() or the
// destructor) kills every child of this process that is still running, with its tree, and reaps
// them: whatever the offices left. Made once, before any office starts; never two at once.
class ProcessChildren {
  public:
    ProcessChildren();
    ~ProcessChildren() { end_all(); }
    ProcessChildren(const ProcessChildren&) = delete;
    ProcessChildren& operator=(const ProcessChildren&) = delete;

    // Kills and reaps every child of this process now (the library's own offices have been
    // ended before: those left are orphans they left). Later calls find nothing left to end.
    void end_all() noexcept;

  private:
    const ChildStatusKept m_keep_status;
};

}  // namespace pravel
