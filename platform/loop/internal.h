// Inspection of the loop state for this library's own tests.
#pragma once

#include <cstddef>

namespace loop::internal {

// Messages (posted and sent) waiting in the queue, delivered or not yet dropped.
size_t QueuedMessages();

}  // namespace loop::internal
