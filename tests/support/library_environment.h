// A test program's library: started with the recording callbacks before its
// first test and shut down after its last.
#ifndef KORVAN_TESTS_LIBRARY_ENVIRONMENT_H
#define KORVAN_TESTS_LIBRARY_ENVIRONMENT_H

#include "support/recorder.h"

#include <gtest/gtest.h>

namespace korvan::test {

class LibraryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(initLibrary(), 0); }
    void TearDown() override { korvan_shutdown(); }
};

} // namespace korvan::test

#endif
