// Figures a reader can trust: a warm-up that is not counted, then several
// runs printed as minimum, median and maximum, with the machine's load
// average beside them; the peers of the measured process (a peer thread, a
// peer process, the curl tool) run on cores of their own where the machine
// has them, so that they do not take the measured process's time.
//
//     bench::Cores cores;            // before any thread starts
//     cores.keepForLibrary();        // this thread and the threads it starts
//     bench::Runs listing("listing 100k", "ms");
//     for (int run = 0; run < bench::warmUps() + bench::runCount(); ++run) {
//         double ms = ...;
//         if (run >= bench::warmUps())
//             listing.add(ms);
//     }
//     listing.print();
#ifndef KORVAN_BENCH_RUN_FIGURES_H
#define KORVAN_BENCH_RUN_FIGURES_H

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// Runs that count: KORVAN_BENCH_RUNS, at least 5.
inline int runCount() {
    const char* text = std::getenv("KORVAN_BENCH_RUNS");
    const int runs = text ? std::atoi(text) : 5;
    return std::max(runs, 5);
}

// Runs before them that do not count.
inline int warmUps() {
    return 1;
}

// The load average of the last minute, five and fifteen minutes.
inline std::string loadAverage() {
    double one = 0, five = 0, fifteen = 0;
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr)
        return "load unknown";
    const bool read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    std::fclose(file);
    if (!read)
        return "load unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// The figures of one step over the runs that count.
class Runs {
  public:
    Runs(std::string name, std::string unit) : name_(std::move(name)), unit_(std::move(unit)) {}

    void add(double value) { values_.push_back(value); }
    bool empty() const { return values_.empty(); }

    double minimum() const { return sorted().front(); }
    double maximum() const { return sorted().back(); }
    double median() const {
        const std::vector<double> values = sorted();
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    // "name: min 1.2 / median 1.5 / max 2.0 ms (5 runs; load 0.50 0.40 0.30)"
    void print(FILE* out = stdout) const {
        if (values_.empty()) {
            std::fprintf(out, "%s: no runs\n", name_.c_str());
            return;
        }
        std::fprintf(out, "%s: min %.3g / median %.3g / max %.3g %s (%zu runs; %s)\n",
                     name_.c_str(), minimum(), median(), maximum(), unit_.c_str(), values_.size(),
                     loadAverage().c_str());
    }

  private:
    std::vector<double> sorted() const {
        std::vector<double> values = values_.empty() ? std::vector<double>{0} : values_;
        std::sort(values.begin(), values.end());
        return values;
    }

    std::string name_;
    std::string unit_;
    std::vector<double> values_;
};

// The cores the process may use, split in two halves when there are at
// least two: the first for the measured library, the rest for its peers.
// With one core both share it.
class Cores {
  public:
    Cores() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        CPU_ZERO(&library_);
        CPU_ZERO(&peers_);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
        }
        const size_t half = cpus.size() >= 2 ? (cpus.size() + 1) / 2 : cpus.size();
        for (size_t i = 0; i < cpus.size(); ++i)
            CPU_SET(cpus[i], i < half ? &library_ : &peers_);
        if (CPU_COUNT(&peers_) == 0)
            peers_ = library_;
        split_ = cpus.size() >= 2;
    }

    // Whether the peers have cores of their own.
    bool split() const { return split_; }

    // The calling thread, and every thread or process it starts later,
    // stays on the library's cores.
    void keepForLibrary() const { sched_setaffinity(0, sizeof library_, &library_); }
    // A peer thread (0: the calling thread) or a peer process moves to the
    // peers' cores.
    void moveToPeers(pid_t threadOrProcess = 0) const {
        sched_setaffinity(threadOrProcess, sizeof peers_, &peers_);
    }

    // "library on 4 cores, peers on 4 others"
    std::string describe() const {
        char text[80];
        if (split_)
            std::snprintf(text, sizeof text, "library on %d cores, peers on %d others",
                          CPU_COUNT(&library_), CPU_COUNT(&peers_));
        else
            std::snprintf(text, sizeof text, "library and peers on %d core", CPU_COUNT(&library_));
        return text;
    }

  private:
    cpu_set_t library_;
    cpu_set_t peers_;
    bool split_ = false;
};

} // namespace bench

#endif
