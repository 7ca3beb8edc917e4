// How long the program's suites wait for a condition. They wait on the
// condition and go on as soon as it holds; the bound only has to be met by a
// machine three times oversubscribed (at a load of 16 to 33 on 8 cores,
// waits that take a few seconds on an idle machine took up to 23.5 s).
#ifndef KORVAN_TESTS_APP_WAITS_H
#define KORVAN_TESTS_APP_WAITS_H

namespace korvan::test {

constexpr int kWaitBound = 60000; // ms

} // namespace korvan::test

#endif
