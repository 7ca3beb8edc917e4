// Figures a reader can trust: a warm-up that is not counted, then several
// runs printed as minimum, median and maximum, with the machine's load
// average beside them. The measured process runs on the machine's fastest
// cores, all of one speed, and its peers (a peer thread, a peer process,
// the curl tool) on cores of their own where the machine has them, so that
// they do not take the measured process's time.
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
#include <chrono>
#include <cstdint>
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

// How long a fixed loop takes on one core, in seconds (the least of three
// tries): virtual machines can have cores that run at half speed, and a
// figure taken on one of them is no figure to compare.
inline double loopSeconds(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        return 0;
    double least = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        volatile uint64_t sum = 0;
        for (uint64_t i = 0; i < 4000000; ++i)
            sum = sum + i * i;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        least = attempt == 0 ? seconds : std::min(least, seconds);
    }
    return least;
}

// The cores the process may use, the fastest first, split in two: the
// measured library takes the fastest, at most half of them and only those
// within a fifth of the fastest one's speed; its peers take the rest. With
// one core both share it.
class Cores {
  public:
    Cores() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        CPU_ZERO(&library_);
        CPU_ZERO(&peers_);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                speeds_.push_back({cpu, loopSeconds(cpu)});
        }
        sched_setaffinity(0, sizeof allowed, &allowed);
        std::stable_sort(speeds_.begin(), speeds_.end(),
                         [](const Speed& a, const Speed& b) { return a.seconds < b.seconds; });
        const size_t half = speeds_.size() >= 2 ? (speeds_.size() + 1) / 2 : speeds_.size();
        for (size_t i = 0; i < speeds_.size(); ++i) {
            const bool fast = speeds_[i].seconds <= speeds_.front().seconds * 1.2;
            CPU_SET(speeds_[i].cpu, i == 0 || (i < half && fast) ? &library_ : &peers_);
        }
        if (CPU_COUNT(&peers_) == 0)
            peers_ = library_;
        split_ = speeds_.size() >= 2;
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

    // "library on cores 2 4 (speed 1.00 0.97), peers on cores 3 5 (speed 0.45 0.44)"
    std::string describe() const {
        if (!split_)
            return "library and peers on core " + coresIn(library_);
        return "library on cores " + coresIn(library_) + ", peers on cores " + coresIn(peers_);
    }

  private:
    struct Speed {
        int cpu;
        double seconds;
    };

    // "2 4 (speed 1.00 0.97)": each core's speed beside the fastest one's.
    std::string coresIn(const cpu_set_t& set) const {
        std::string cpus, speeds;
        for (const Speed& s : speeds_) {
            if (!CPU_ISSET(s.cpu, &set))
                continue;
            char speed[16];
            std::snprintf(speed, sizeof speed, "%.2f",
                          s.seconds > 0 ? speeds_.front().seconds / s.seconds : 0.0);
            cpus += (cpus.empty() ? "" : " ") + std::to_string(s.cpu);
            speeds += (speeds.empty() ? "" : " ") + std::string(speed);
        }
        return cpus + " (speed " + speeds + ")";
    }

    std::vector<Speed> speeds_;
    cpu_set_t library_;
    cpu_set_t peers_;
    bool split_ = false;
};

} // namespace bench

#endif
