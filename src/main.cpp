/*
 * Builds the run's state on the heap, then runs pelk.
 */
#include <memory>

#include "run_state.h"

int main(int argc, char **argv)
{
    auto s = std::make_unique<pelk::run_state>();
    s->host = pelk::host_from_system();
    return pelk::pelk_run(*s, argc, argv);
}
