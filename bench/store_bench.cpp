// Record store figures: inserting, upserting by key and merging n records
// under one parent, and a first listing's upserts of n objects whose keys
// come in ascending order, as a listing names them. The time per 1000
// records should stay flat as n grows.
// A warm-up pass, then bench::runCount() repetitions reported as minimum,
// median and maximum, with the load average before and after.
#include "korvan.h"
#include "run_figures.h"
#include "store/hash_set.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

namespace {

// The store reports changes and results through these handlers; they do nothing, so the figures
// contain no handler work.
void ignoreChange(int, uint32_t, void*) {}
// The out pointer is set to null so the caller never reads an uninitialized value; ignorePath does
// the same.
void ignoreMime(char** type, const char*) { *type = nullptr; }
void ignoreResult(int, void*, size_t, uint32_t, void*) {}
void ignoreMessage(const char*, uint32_t, void*) {}
void ignorePath(char** path) { *path = nullptr; }

// Ties the library's lifetime to a scope: store calls are valid only while an instance exists, and
// the destructor shuts the library down on leaving it.
struct Library {
    Library() {
        korvan_init("Korvan/bench", 0, ignoreMime, ignoreChange, ignoreResult, ignoreMessage,
                    ignorePath);
        KorvanSchemaRow objects;
        objects.parentTable = KorvanTableObjects;
        objects.parentAttribute = KorvanAttrParent;
        objects.notification = KorvanNotifyObjectListChanged;
        store_set_schema(KorvanTableObjects, objects);
    }
    ~Library() { korvan_shutdown(); }
};

// Makes an empty parent for one run. The id is copied out before store_insert, after which the
// record is not touched here again.
uint32_t newFolder() {
    KorvanRecord* folder = record_new(KorvanTableObjects);
    record_set_ref(folder, KorvanAttrParent, 0);
    uint32_t id = folder->id;
    store_insert(folder, nullptr);
    store_create_child_set(KorvanTableObjects, id);
    return id;
}

// One listed object as the object upsert makes it: find by key, else insert.
uint32_t upsert(uint32_t folder, const std::string& key) {
    uint32_t* ids = nullptr;
    size_t count = 0;
    // The search covers one parent and one key, so equal keys in other folders do not match. A
    // returned id array belongs to this function, hence the copy of ids[0] before the free.
    store_find_ids_string(&ids, &count, KorvanTableObjects, folder, KorvanAttrKey, key.c_str());
    if (count > 0) {
        uint32_t id = ids[0];
        std::free(ids);
        // The size differs from the 1024 given at insertion, so the first update of a record
        // really changes a value.
        store_set_uint(KorvanTableObjects, id, KorvanAttrSize, 2048, nullptr);
        return id;
    }
    KorvanRecord* object = record_new(KorvanTableObjects);
    record_set_ref(object, KorvanAttrParent, folder);
    record_set_int(object, KorvanAttrKind, 1);
    record_set_string(object, KorvanAttrKey, key.c_str());
    record_set_uint(object, KorvanAttrSize, 1024);
    uint32_t id = object->id;
    store_insert(object, nullptr);
    return id;
}

// The rate is (n / 1000) * iterations / time, and kInvert turns it into time per 1000 records.
// With n = 100000 and one iteration of 0.5 s, 100 / 0.5 = 200 becomes 0.005 s.
void perThousand(benchmark::State& state) {
    state.counters["per_1000_records"] = benchmark::Counter(
        static_cast<double>(state.range(0)) / 1000.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void insertAndMerge(size_t n) {
    uint32_t folder = newFolder();
    HashSet* seen = hash_set_new(0);
    for (size_t i = 0; i < n; ++i) {
        uint32_t id = upsert(folder, "photos/" + std::to_string(i));
        // Only even keys enter the set: with n = 10 it holds the ids of keys 0, 2, 4, 6 and 8. The
        // second pass finds those five again and takes the update branch of upsert.
        if (i % 2 == 0)
            hash_set_add(seen, id, nullptr);
    }
    // A second listing: every key again, half of them gone.
    for (size_t i = 0; i < n; i += 2)
        upsert(folder, "photos/" + std::to_string(i));
    store_merge_list(KorvanTableObjects, folder, seen, nullptr);
    hash_set_free(seen);
    // This deletion is inside the timed call and counts in the figure, unlike the one in
    // BM_FirstListingUpserts.
    store_delete(KorvanTableObjects, folder, nullptr);
}

void BM_InsertAndMerge(benchmark::State& state) {
    // Built outside the loop, so start-up and shutdown are not timed.
    Library library;
    for (auto _ : state)
        insertAndMerge(static_cast<size_t>(state.range(0)));
    perThousand(state);
}

// The record a listed object becomes, built as the listing's handler
// builds it: every value points at the caller's storage.
struct ListedObject {
    // The record holds addresses of this object's own members, so a copy would still point into
    // the source. The key and etag texts must outlive the object too.
    ListedObject(uint32_t folder, const char* key, const char* etag, uint64_t bytes)
        : parent(folder), size(bytes) {
        set(KorvanAttrParent, KorvanTypeReference, &parent);
        set(KorvanAttrKind, KorvanTypeInt, &kind);
        set(KorvanAttrKey, KorvanTypeString, key);
        set(KorvanAttrLastModified, KorvanTypeTime, &lastModified);
        set(KorvanAttrETag, KorvanTypeString, etag);
        set(KorvanAttrSize, KorvanTypeUInt, &size);
        set(KorvanAttrOwnerId, KorvanTypeString,
            "75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a");
        set(KorvanAttrOwnerName, KorvanTypeString, "webfile");
    }
    // Type and value share the attribute as index. The const_cast is needed because the value
    // slots are plain void pointers.
    void set(int attribute, int type, const void* value) {
        record.types[attribute] = type;
        record.values[attribute] = const_cast<void*>(value);
    }

    KorvanRecord record{KorvanTableObjects, 0, {}, {}};
    uint32_t parent;
    int32_t kind = 1;
    korvan_time_t lastModified = 1210082823;
    uint64_t size;
};

void BM_FirstListingUpserts(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    // Texts are formatted before timing starts and stay alive throughout, since each ListedObject
    // points into them.
    std::vector<std::string> keys(n);
    std::vector<std::string> etags(n);
    for (size_t i = 0; i < n; ++i) {
        char text[64];
        // Zero padding to eight digits makes text order equal numeric order: 00000009 sorts before
        // 00000010, which 9 and 10 would not.
        std::snprintf(text, sizeof text, "photos/2008/05/holiday-%08zu.jpg", i);
        keys[i] = text;
        // The multiplier spreads the values: i = 1 gives 9e3779b1 after 24 zeros. With its quotes
        // the text takes 34 characters, well within the buffer.
        std::snprintf(text, sizeof text, "\"%032zx\"", i * 2654435761u);
        etags[i] = text;
    }
    Library library;
    for (auto _ : state) {
        const uint32_t folder = newFolder();
        HashSet* seen = hash_set_new(0);
        for (size_t i = 0; i < n; ++i) {
            ListedObject object(folder, keys[i].c_str(), etags[i].c_str(), 1000 + i);
            uint32_t id = 0;
            // The folder is new in each iteration and the keys are distinct, so every call here
            // meets an absent key.
            store_insert_new_if_absent(&object.record, KorvanAttrKey, &id, nullptr);
            hash_set_add(seen, id, nullptr);
        }
        // Teardown is kept out of the measured time.
        state.PauseTiming();
        hash_set_free(seen);
        store_delete(KorvanTableObjects, folder, nullptr);
        state.ResumeTiming();
    }
    perThousand(state);
}

// Dereferencing the result requires at least one value; the same holds for largest.
double smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// One pass per repetition, reported as minimum, median and maximum.
void runsOfOnePass(benchmark::internal::Benchmark* b) {
    // The library's default aggregates already include the median, so only minimum and maximum are
    // added. Iterations(1) stops the library from choosing its own iteration count.
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(bench::runCount())
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_InsertAndMerge)->Arg(10000)->Arg(100000)->Arg(1000000)->Apply(runsOfOnePass);
BENCHMARK(BM_FirstListingUpserts)->Arg(100000)->Arg(1000000)->Apply(runsOfOnePass);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // The warm-up, not reported.
        Library library;
        // The enclosing scope shuts this instance down before any benchmark starts its own.
        insertAndMerge(100000);
    }
    // Context is printed ahead of the results, so it must be added before the benchmarks run.
    benchmark::AddCustomContext("load before", bench::loadAverage());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s after\n", bench::loadAverage().c_str());
    return 0;
}
