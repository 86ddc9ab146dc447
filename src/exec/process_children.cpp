/*
 * Adopts orphaned descendants at construction; ending kills, awaits and reaps them.
 */
#include "exec/process_children.h"

#include "exec/process_tree.h"

namespace pravel {

ProcessChildren::ProcessChildren() { adopt_orphaned_descendants(); }

void ProcessChildren::end_all() noexcept {
    wait_until_ended(kill_children_of_this_process(), kKillGrace);
    // Reaps only children already ended, so it must follow the wait.
    reap_adopted_orphans();
}

}  // namespace pravel
