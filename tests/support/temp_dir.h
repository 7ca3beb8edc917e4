// A temporary directory of a test, removed with everything in it.
#ifndef KORVAN_TESTS_TEMP_DIR_H
#define KORVAN_TESTS_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace korvan::test {

class TempDir {
  public:
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place; path_ then takes
        // its own copy.
        char pattern[] = "/tmp/korvan-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

} // namespace korvan::test

#endif
