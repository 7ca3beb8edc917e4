// A test operation kind whose perform stays open until the test releases it
// or the operation is cancelled, for watching activities of a real library.
#ifndef KORVAN_TESTS_HELD_OPERATION_H
#define KORVAN_TESTS_HELD_OPERATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan::test {

class HeldOperations {
  public:
    // Registers the held perform over kind (call after korvan_init). The
    // activity's title is the kind's own; its detail format gets detail.
    static void registerKind(int kind);
    // Starts one: progress is the percentage it reports (negative: unknown).
    static int start(int kind, const char* detail, double progress, void* userdata);

    // Activity ids of the operations waiting now.
    static std::vector<uint32_t> waiting();
    static bool awaitWaiting(size_t count);
    // Lets every waiting operation and those still to come end.
    static void releaseAll();
    // Makes operations started from now on wait again.
    static void reset();
};

} // namespace korvan::test

#endif
