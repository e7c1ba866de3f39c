// Commands of the threads and their progress.
#include "corvane.h"

namespace corvane {

const Command threadCommands[] = {
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
