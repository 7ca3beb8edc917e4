// Activity records put into the store directly, as the engine makes them:
// for watching what the shell does with activities without running
// operations.
#ifndef KORVAN_TESTS_ACTIVITY_RECORDS_H
#define KORVAN_TESTS_ACTIVITY_RECORDS_H

#include <cstdint>

namespace korvan::test {

// A running activity under parent (0: top level) with that title, the
// detail "detail", the progress (negative: unknown) and account (0: none).
// Its record id; 0 when it could not be inserted.
uint32_t insertActivity(uint32_t parent, const char* title, double progress = -1.0,
                        uint32_t account = 0);

} // namespace korvan::test

#endif
