// The typed access families on every value type: setters and getters on
// records, locked reads and set-with-notify on the store, comparisons,
// queries, and the string helpers.
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"
#include "store/strings.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

// One value type: two distinct values, an attribute of that type, and the
// members of each family. Out is what a getter writes.
template <typename InT, typename OutT> struct Family {
    using In = InT;
    using Out = OutT;
    // The slot the family is tried on. f() returns a fresh Family each time, so a test may
    // overwrite this field in its own copy, as the store tests do for the account slot.
    int attribute;
    // a and b must count as different for the type's compare: the notification test expects
    // exactly one more notification when a is replaced by b.
    In a;
    In b;
    // The seven function members each have a signature of their own, so a function listed in the
    // wrong place in an f() below does not compile.
    int (*set)(KorvanRecord*, int, In);
    int (*get)(Out*, const KorvanRecord*, int);
    int (*compare)(const KorvanRecord*, int, In);
    int (*storeGet)(Out*, int, uint32_t, int);
    // The last argument is a caller's tag that comes back in the notification; the tests pass the
    // address of a local, or null where they do not look at it.
    int (*storeSet)(int, uint32_t, int, In, void*);
    int (*storeCompare)(int, uint32_t, int, In);
    // Takes the table, the parent's id, the attribute and the value, and hands back an array that
    // the caller frees together with its length.
    int (*findIds)(uint32_t**, size_t*, int, uint32_t, int, In);
};

// Callers name both template arguments: a string goes in as const char* and comes out as char*,
// and only the exact pair selects the text comparison below. For doubles this is exact equality,
// since a stored value must come back unchanged.
template <typename In, typename Out> bool equals(const Out& out, In in) { return out == in; }
// The string getter hands out a copy, so its address never matches the literal that was set; the
// text has to be compared.
template <> bool equals<const char*, char*>(char* const& out, const char* in) {
    return std::strcmp(out, in) == 0;
}
// Lets the typed tests release every result in the same way; values other than strings own
// nothing.
template <typename Out> void release(Out&) {}
// Frees the getter's copy but leaves the pointer as it was, so out must not be read again until a
// getter has succeeded on it.
template <> void release<char*>(char*& s) { std::free(s); }

struct Ref {
    static Family<uint32_t, uint32_t> f() {
        return {KorvanAttrAccount, 7, 8, record_set_ref, korvan_record_get_ref, record_compare_ref,
                store_get_ref, store_set_ref, store_compare_ref, store_find_ids_ref};
    }
};
// One value lies above the signed 32-bit maximum of 2147483647 and the other is negative, so the
// pair survives only in a signed type wider than 32 bits.
struct Time {
    static Family<korvan_time_t, korvan_time_t> f() {
        // 2100-01-01, past the 32-bit range.
        return {KorvanAttrCreationDate, 4102444800LL, -5, record_set_time, korvan_record_get_time,
                record_compare_time, store_get_time, store_set_time, store_compare_time,
                store_find_ids_time};
    }
};
// Equal magnitudes with opposite signs, so losing the sign on the way would make a and b compare
// equal.
struct Int {
    static Family<int32_t, int32_t> f() {
        return {KorvanAttrServices, -3, 3, record_set_int, korvan_record_get_int, record_compare_int,
                store_get_int, store_set_int, store_compare_int, store_find_ids_int};
    }
};
// b is exactly the low 32 bits of a (4294967306 - 4294967296 = 10), so a compare or a query that
// narrowed its value would take the two for the same.
struct UInt {
    static Family<uint64_t, uint64_t> f() {
        // 4 GiB + 10 bytes must not read as 10.
        return {KorvanAttrSize, 4294967306ULL, 10, record_set_uint, korvan_record_get_uint,
                record_compare_uint, store_get_uint, store_set_uint, store_compare_uint,
                store_find_ids_uint};
    }
};
// The values differ by 0.0000001, less than the step between neighbouring floats near 12.5 (about
// 0.00000095). Passing through a float anywhere would round both to 12.5 and make them equal.
struct Double {
    static Family<double, double> f() {
        return {KorvanAttrProgress, 12.5, 12.5000001, record_set_double, korvan_record_get_double,
                record_compare_double, store_get_double, store_set_double, store_compare_double,
                store_find_ids_double};
    }
};
// Only the addresses matter. Both ints are zero, so a compare that looked through the pointers
// instead of at them would call them equal.
int pointeeA, pointeeB;
struct Pointer {
    static Family<void*, void*> f() {
        return {KorvanAttrUserData, &pointeeA, &pointeeB, record_set_pointer,
                korvan_record_get_pointer, record_compare_pointer, store_get_pointer,
                store_set_pointer, store_compare_pointer, store_find_ids_pointer};
    }
};
// The one family whose In and Out differ, and whose getter result has to be freed. The first value
// holds multi-byte UTF-8 characters and a slash, which must come back byte for byte.
struct String {
    static Family<const char*, char*> f() {
        return {KorvanAttrTitle, "êé/Hello, 世界", "other", record_set_string,
                korvan_record_get_string, record_compare_string, store_get_string,
                store_set_string, store_compare_string, store_find_ids_string};
    }
};

// Records in the activities table: they have parents, so set-with-notify
// has a parent id to announce.
template <typename T> class AccessFamilyTest : public ::testing::Test {
  protected:
    // Builds a parent and one child in a fresh store. The child set is created before the child is
    // inserted, and each id is read before its record is handed to store_insert, after which the
    // record pointer is not used again.
    void SetUp() override {
        ASSERT_EQ(initLibrary(), 0);
        KorvanRecord* parent = record_new(KorvanTableActivities);
        record_set_ref(parent, KorvanAttrParent, 0);
        parentId = parent->id;
        ASSERT_EQ(store_insert(parent, nullptr), 0);
        ASSERT_EQ(store_create_child_set(KorvanTableActivities, this->parentId), 0);
        KorvanRecord* child = record_new(KorvanTableActivities);
        record_set_ref(child, KorvanAttrParent, this->parentId);
        childId = child->id;
        ASSERT_EQ(store_insert(child, nullptr), 0);
        // Comes last, so that whatever the inserts announced is not counted among the
        // notifications a test expects.
        Recorder::instance().clear();
    }
    // Runs after every test, also when an assertion in SetUp failed, so no records carry over from
    // one value type to the next.
    void TearDown() override { korvan_shutdown(); }
    uint32_t parentId = 0;
    uint32_t childId = 0;
};

using Types = ::testing::Types<Ref, Time, Int, UInt, Double, Pointer, String>;
// Every TYPED_TEST below runs once for each type in the list. A new value type needs a struct with
// a static f() and an entry in Types.
TYPED_TEST_SUITE(AccessFamilyTest, Types);

// Works on a record that never enters the store, so the test frees it itself at the end.
TYPED_TEST(AccessFamilyTest, RecordSetGetCompare) {
    auto f = TypeParam::f();
    using Out = typename decltype(f)::Out;
    KorvanRecord* r = record_new(KorvanTableActivities);
    Out out{};
    // Nothing has been set yet: an empty slot answers with a type mismatch to the getter and to
    // the compare, not with a zero value.
    EXPECT_EQ(f.get(&out, r, f.attribute), KorvanErrorTypeMismatch);
    EXPECT_EQ(f.compare(r, f.attribute, f.a), KorvanErrorTypeMismatch);
    ASSERT_EQ(f.set(r, f.attribute, f.a), 0);
    ASSERT_EQ(f.get(&out, r, f.attribute), 0);
    EXPECT_TRUE((equals<typename decltype(f)::In, Out>(out, f.a)));
    release(out);
    EXPECT_EQ(f.compare(r, f.attribute, f.a), 0);
    EXPECT_EQ(f.compare(r, f.attribute, f.b), KorvanErrorValuesDiffer);
    // Sets over an existing value; the compare that follows shows that b has replaced a.
    ASSERT_EQ(f.set(r, f.attribute, f.b), 0);
    EXPECT_EQ(f.compare(r, f.attribute, f.b), 0);
    // A getter of another type refuses the slot.
    char* text = nullptr;
    int32_t number = 0;
    // The title slot is asked for an int and all the others for a string, so the getter never fits
    // the type the slot holds. As the call is refused, there is no text to free.
    int other = f.attribute == KorvanAttrTitle ? korvan_record_get_int(&number, r, f.attribute)
                                               : korvan_record_get_string(&text, r, f.attribute);
    EXPECT_EQ(other, KorvanErrorTypeMismatch);
    record_free(r);
}

// Of the three sets, the first fills an empty slot and the third replaces a by b, while the second
// repeats a and must stay silent. That makes the two notifications expected below.
TYPED_TEST(AccessFamilyTest, StoreSetNotifiesOnlyWhenTheValueChanges) {
    auto f = TypeParam::f();
    if (f.attribute == KorvanAttrAccount) // a reference slot other than the parent
        f.attribute = KorvanAttrRootFolder;
    int tag = 0;
    const int table = KorvanTableActivities;
    ASSERT_EQ(f.storeSet(table, this->childId, f.attribute, f.a, &tag), 0);
    ASSERT_EQ(f.storeSet(table, this->childId, f.attribute, f.a, &tag), 0);
    EXPECT_EQ(f.storeCompare(table, this->childId, f.attribute, f.a), 0);
    ASSERT_EQ(f.storeSet(table, this->childId, f.attribute, f.b, &tag), 0);
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 2u);
    // Each notification names the parent whose list changed, not the child that was written, and
    // carries the caller's tag.
    for (const Notification& each : n)
        EXPECT_EQ(each, (Notification{KorvanNotifyActivityListChanged, this->parentId, &tag}));

    typename decltype(f)::Out out{};
    ASSERT_EQ(f.storeGet(&out, table, this->childId, f.attribute), 0);
    EXPECT_TRUE((equals<typename decltype(f)::In, typename decltype(f)::Out>(out, f.b)));
    release(out);
    // No record has the id 4040, so set, compare and get must all report the missing key. out was
    // released above and is not read after the failing get.
    EXPECT_EQ(f.storeSet(table, 4040, f.attribute, f.a, &tag), KorvanErrorKeyNotFound);
    EXPECT_EQ(f.storeCompare(table, 4040, f.attribute, f.a), KorvanErrorKeyNotFound);
    EXPECT_EQ(f.storeGet(&out, table, 4040, f.attribute), KorvanErrorKeyNotFound);
}

TYPED_TEST(AccessFamilyTest, FindIdsMatchesChildrenInIterationOrder) {
    auto f = TypeParam::f();
    if (f.attribute == KorvanAttrAccount)
        f.attribute = KorvanAttrRootFolder;
    const int table = KorvanTableActivities;
    uint32_t* ids = nullptr;
    // Starts at a wrong count, so the zero expected below shows that the query resets it even when
    // it fails.
    size_t count = 5;
    // The only child lacks the attribute: the query cannot answer.
    EXPECT_EQ(f.findIds(&ids, &count, table, this->parentId, f.attribute, f.a), KorvanErrorTypeMismatch);
    EXPECT_EQ(count, 0u);
    // Now the child has the attribute but with the other value: the query succeeds, finds nothing
    // and gives a null array, unlike the error above.
    ASSERT_EQ(f.storeSet(table, this->childId, f.attribute, f.b, nullptr), 0);
    ASSERT_EQ(f.findIds(&ids, &count, table, this->parentId, f.attribute, f.a), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
    ASSERT_EQ(f.storeSet(table, this->childId, f.attribute, f.a, nullptr), 0);
    ASSERT_EQ(f.findIds(&ids, &count, table, this->parentId, f.attribute, f.a), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], this->childId);
    std::free(ids);
    // The id 9999 has no child set, which is an error and not an empty result. ids still points at
    // the freed array and is not used again.
    EXPECT_EQ(f.findIds(&ids, &count, table, 9999, f.attribute, f.a), KorvanErrorKeyNotFound);
}

// The children of one parent with a string attribute, beside a model of
// what each holds: lookups by value through the child set's index must
// give what a walk of the children gives.
struct IndexedChildren {
    // The library must be initialised before one of these is constructed, as the constructor
    // already writes to the store. Helpers check with EXPECT because gtest's ASSERT macros need a
    // function returning void.
    static constexpr int table = KorvanTableActivities;
    static constexpr int attribute = KorvanAttrTitle;

    IndexedChildren() {
        KorvanRecord* parent = record_new(table);
        record_set_ref(parent, KorvanAttrParent, 0);
        parentId = parent->id;
        EXPECT_EQ(store_insert(parent, nullptr), 0);
        EXPECT_EQ(store_create_child_set(table, parentId), 0);
    }

    // Sets the value before the insert, so the record enters the child set with its title in
    // place. The id is taken first because the record is not touched once it is inserted.
    uint32_t add(const std::string& value) {
        KorvanRecord* child = record_new(table);
        record_set_ref(child, KorvanAttrParent, parentId);
        record_set_string(child, attribute, value.c_str());
        const uint32_t id = child->id;
        model[id] = value;
        EXPECT_EQ(store_insert(child, nullptr), 0);
        return id;
    }
    void rename(uint32_t id, const char* value) {
        EXPECT_EQ(store_set_string(table, id, attribute, value, nullptr), 0);
        // A null value is modelled as "(none)", a text no test looks up, so expected() never lists
        // such a child.
        model[id] = value ? value : "(none)";
    }
    void remove(uint32_t id) {
        EXPECT_EQ(store_delete(table, id, nullptr), 0);
        // Keeps the model in step with the store: expected() uses at(), which throws if the store
        // still lists a child the model has dropped.
        model.erase(id);
    }
    // The ids holding value in iteration order, as the walk yields them.
    std::vector<uint32_t> expected(const std::string& value) const {
        uint32_t* children = nullptr;
        size_t count = 0;
        std::vector<uint32_t> ids;
        EXPECT_EQ(store_child_ids(&children, &count, table, parentId), 0);
        for (size_t i = 0; i < count; ++i) {
            if (model.at(children[i]) == value)
                ids.push_back(children[i]);
        }
        std::free(children);
        return ids;
    }
    // Asks the store by value. The call must return 0 also when nothing matches; ids is then null
    // with a count of 0, which gives an empty vector and a harmless free.
    std::vector<uint32_t> found(const std::string& value) const {
        uint32_t* ids = nullptr;
        size_t count = 0;
        EXPECT_EQ(store_find_ids_string(&ids, &count, table, parentId, attribute, value.c_str()), 0);
        std::vector<uint32_t> result(ids, ids + count);
        std::free(ids);
        return result;
    }

    uint32_t parentId = 0;
    std::map<uint32_t, std::string> model; // what each child holds
};

// Through growth, value changes, removals, repeated values and values that
// go missing.
TEST(FindIdsString, IndexAgreesWithTheChildrenThroughChanges) {
    ASSERT_EQ(initLibrary(), 0);
    IndexedChildren children;
    children.add("key-0");
    EXPECT_EQ(children.found("key-0"), children.expected("key-0")); // builds the index
    // With the parent at id 1 and the children counting up from 2, key-i has the id i + 2. The
    // literal ids further down rely on this numbering in a fresh store.
    for (int i = 1; i < 3000; ++i)
        children.add("key-" + std::to_string(i));
    children.add("key-7"); // a second record with the same value
    // Renames, a rename onto an existing value, and removals.
    for (uint32_t id = 2; id < 3000; id += 7)
        children.rename(id, ("renamed-" + std::to_string(id)).c_str());
    // Id 12 joins id 22, which has held key-20 from the start, so this lookup must give two ids in
    // the order of the walk.
    children.rename(12, "key-20");
    // Id 16 was renamed by the earlier loop and is removed here, so renamed-16 must no longer be
    // found, while renamed-9 still is.
    for (uint32_t id = 5; id < 3000; id += 11)
        children.remove(id);
    for (const std::string value : {"key-0", "key-1", "key-7", "key-20", "key-2999", "renamed-9",
                                    "renamed-16", "key-4", "key-15", "absent"})
        EXPECT_EQ(children.found(value), children.expected(value)) << value;
    // A child tagged without a value is left to the walk, which passes it by.
    children.rename(3, nullptr);
    EXPECT_EQ(children.found("key-1"), children.expected("key-1"));
    EXPECT_EQ(children.found("key-20"), children.expected("key-20"));
    // Id 3 goes from no value back to a value. The original key-3 had id 5 and was removed, so id
    // 3 is now its single holder, and key-1 must stay empty.
    children.rename(3, "key-3");
    EXPECT_EQ(children.found("key-3"), children.expected("key-3"));
    EXPECT_EQ(children.found("key-1"), children.expected("key-1"));
    korvan_shutdown();
}

// Values that come in ascending order, as a listing names its keys, with
// lookups, renames and removals between them.
TEST(FindIdsString, IndexOfAscendingValuesAgreesWithTheChildren) {
    ASSERT_EQ(initLibrary(), 0);
    IndexedChildren children;
    // Pads to five digits so that text order equals number order: key-00999 sorts before
    // key-01000, where unpadded numbers would not.
    auto key = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "key-%05d", i);
        return std::string(text);
    };
    EXPECT_TRUE(children.found(key(0)).empty()); // builds the index
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3000; ++i)
        ids.push_back(children.add(key(i)));
    // The steps build on each other and must run in the order of the array: each change starts
    // from the children and ids left by the one before.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> looked;
    };
    // The first lookups cover the greatest and the least key, one in the middle, one just past the
    // end, and texts that sort before ("a") and after ("zzz") all keys.
    const Step steps[] = {
        {"after the adds", [] {}, {key(2999), key(3000), key(0), key(1500), "a", "zzz"}},
        {"a later ascending run", [&] {
             for (int i = 3000; i < 3100; ++i)
                 ids.push_back(children.add(key(i)));
         },
         {key(3099), key(3050), key(3100)}},
        {"the greatest value again", [&] { ids.push_back(children.add(key(3099))); }, {key(3099)}},
        {"removals of the latest", [&] {
             for (int i = 3100; i < 3200; ++i)
                 ids.push_back(children.add(key(i)));
             // The repeated key(3099) took one extra place in ids, so from 3100 on key(i) sits at
             // ids[i + 1]. Half of the run goes, leaving key(3149) as the last one present.
             for (int i = 3150; i < 3200; ++i)
                 children.remove(ids[i + 1]);
         },
         {key(3150), key(3149), key(3199)}},
        {"renames of the latest", [&] {
             for (int i = 3200; i < 3300; ++i)
                 ids.push_back(children.add(key(i)));
             // ids[3201] holds key(3200), which moves down to join the first key(17); ids[3202]
             // moves above all keys; ids[3203] loses its value and then gets one in the middle.
             children.rename(ids[3201], key(17).c_str());
             children.rename(ids[3202], "zzz");
             children.rename(ids[3203], nullptr);
             children.rename(ids[3203], key(18).c_str());
         },
         {key(17), key(18), "zzz", key(3200), key(3299)}},
    };
    for (const Step& step : steps) {
        step.change();
        for (const std::string& value : step.looked)
            EXPECT_EQ(children.found(value), children.expected(value)) << step.what << ": " << value;
    }
    korvan_shutdown();
}

// Random adds (ascending runs among them), renames, removals and look-ups
// against the model, many times over.
TEST(FindIdsString, IndexAgreesWithTheChildrenThroughRandomChanges) {
    ASSERT_EQ(initLibrary(), 0);
    IndexedChildren children;
    // The fixed seed gives the same sequence on every run, so the step printed with a failure can
    // be reached again.
    std::mt19937 random(7);
    // Draws from v-0000 up to range - 1. range must be above zero; the callers pass at least next
    // + 1.
    auto value = [&](int range) {
        char text[16];
        std::snprintf(text, sizeof text, "v-%04d", int(random() % unsigned(range)));
        return std::string(text);
    };
    int next = 0; // the next value of an ascending run
    std::vector<uint32_t> ids;
    // Stops at the first disagreement, since later steps would only repeat it.
    for (int step = 0; step < 10000 && !::testing::Test::HasFailure(); ++step) {
        // Of ten draws, three add the next ascending value, two add a random one that may repeat,
        // one removes, one renames and three look up. A removal or rename with no children left
        // becomes a lookup.
        const unsigned what = random() % 10;
        if (what < 3) {
            char text[16];
            std::snprintf(text, sizeof text, "v-%04d", next++ % 10000);
            ids.push_back(children.add(text));
        } else if (what < 5) {
            ids.push_back(children.add(value(next + 1)));
        } else if (what == 5 && !ids.empty()) {
            const size_t i = random() % ids.size();
            children.remove(ids[i]);
            // Drops the id here too, or a later rename or removal would pick a record that is gone
            // and fail.
            ids.erase(ids.begin() + std::ptrdiff_t(i));
        } else if (what == 6 && !ids.empty()) {
            children.rename(ids[random() % ids.size()], value(next + 20).c_str());
        } else {
            // The range reaches up to 19 past the ascending run, so some lookups ask for values
            // that sort after everything in it.
            const std::string looked = value(next + 20);
            EXPECT_EQ(children.found(looked), children.expected(looked)) << "step " << step << ": " << looked;
        }
    }
    korvan_shutdown();
}

// ---- Strings, lists, blobs, addresses ------------------------------------------------------

TEST(RecordStrings, NullStringIsTaggedWithoutValue) {
    // A zeroed record on the stack has all its slots empty. record_clear at the end releases what
    // the slots hold, not the record itself.
    KorvanRecord record{};
    ASSERT_EQ(record_set_string(&record, KorvanAttrName, nullptr), 0);
    EXPECT_EQ(record.types[KorvanAttrName], KorvanTypeString);
    char* out = nullptr;
    // A string slot without a value reports a missing item, which tells it apart from an empty
    // slot, where the getter reports a type mismatch.
    EXPECT_EQ(korvan_record_get_string(&out, &record, KorvanAttrName), KorvanErrorItemNotFound);
    EXPECT_EQ(record_compare_string(&record, KorvanAttrName, nullptr), 0);
    EXPECT_EQ(record_compare_string(&record, KorvanAttrName, "x"), KorvanErrorValuesDiffer);
    record_clear(&record);
}

TEST(RecordStrings, SettingASlotFromItsOwnValueKeepsIt) {
    KorvanRecord record{};
    ASSERT_EQ(record_set_string(&record, KorvanAttrName, "same text"), 0);
    // The source is the slot's own storage, so the setter has to copy it before it lets go of the
    // old value; the other order would read freed memory. The list below checks the same for an
    // array and its strings.
    ASSERT_EQ(record_set_string(&record, KorvanAttrName,
                                static_cast<const char*>(record.values[KorvanAttrName])),
              0);
    EXPECT_EQ(record_compare_string(&record, KorvanAttrName, "same text"), 0);
    const char* list[] = {"a", "b", nullptr};
    ASSERT_EQ(record_set_string_list(&record, KorvanAttrGroupNames, list), 0);
    ASSERT_EQ(record_set_string_list(&record, KorvanAttrGroupNames,
                                     static_cast<const char* const*>(record.values[KorvanAttrGroupNames])),
              0);
    EXPECT_EQ(record_compare_string_list(&record, KorvanAttrGroupNames, list), 0);
    record_clear(&record);
}

TEST(RecordStrings, FailedSetLeavesTheSlotEmpty) {
    KorvanRecord record{};
    // An address has no form without a value, so null is refused, unlike for strings. The slot
    // then holds nothing that would need a clear.
    ASSERT_EQ(record_set_address(&record, KorvanAttrPublicIp, nullptr), KorvanErrorInvalidArgument);
    EXPECT_EQ(record.types[KorvanAttrPublicIp], KorvanTypeNone);
    EXPECT_EQ(record.values[KorvanAttrPublicIp], nullptr);
}

TEST(RecordStringLists, CompareAndCopy) {
    KorvanRecord record{};
    const char* ab[] = {"a", "b", nullptr};
    const char* abc[] = {"a", "b", "c", nullptr};
    const char* empty[] = {nullptr};
    ASSERT_EQ(record_set_string_list(&record, KorvanAttrGroupNames, ab), 0);
    // The stored list is a prefix of the other one, so the compare must also check that both end
    // at the same place.
    EXPECT_EQ(record_compare_string_list(&record, KorvanAttrGroupNames, abc), KorvanErrorValuesDiffer);
    EXPECT_EQ(record_compare_string_list(&record, KorvanAttrGroupNames, ab), 0);
    char** copy = nullptr;
    ASSERT_EQ(korvan_record_get_string_list(&copy, &record, KorvanAttrGroupNames), 0);
    EXPECT_STREQ(copy[0], "a");
    EXPECT_STREQ(copy[1], "b");
    EXPECT_EQ(copy[2], nullptr);
    string_list_free(copy);
    ASSERT_EQ(record_set_string_list(&record, KorvanAttrGroupNames, empty), 0);
    // An empty list and no list are different values: the first holds just its terminator, the
    // second nothing at all.
    EXPECT_EQ(record_compare_string_list(&record, KorvanAttrGroupNames, nullptr), KorvanErrorValuesDiffer);
    ASSERT_EQ(record_set_string_list(&record, KorvanAttrGroupNames, nullptr), 0);
    EXPECT_EQ(record_compare_string_list(&record, KorvanAttrGroupNames, nullptr), 0);
    EXPECT_EQ(korvan_record_get_string_list(&copy, &record, KorvanAttrGroupNames), KorvanErrorItemNotFound);
    record_clear(&record);
}

TEST(RecordBuffers, AddressAndBlobCopyTheirBytes) {
    KorvanRecord record{};
    unsigned char address[5] = {10, 0, 0, 1, KORVAN_PLAIN_ADDRESS};
    unsigned char blob[KORVAN_BLOB_SIZE];
    for (int i = 0; i < KORVAN_BLOB_SIZE; ++i)
        blob[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(record_set_address(&record, KorvanAttrPublicIp, address), 0);
    ASSERT_EQ(record_set_blob(&record, 9, blob), 0); // any free slot may hold a blob
    // Changes the sources after the sets, so the getters return the old bytes only if the setters
    // copied them.
    address[0] = 99;
    blob[0] = 99;
    unsigned char outAddress[5] = {};
    unsigned char outBlob[KORVAN_BLOB_SIZE] = {};
    ASSERT_EQ(korvan_record_get_address(outAddress, &record, KorvanAttrPublicIp), 0);
    ASSERT_EQ(korvan_record_get_blob(outBlob, &record, 9), 0);
    EXPECT_EQ(outAddress[0], 10);
    EXPECT_EQ(outAddress[4], KORVAN_PLAIN_ADDRESS);
    EXPECT_EQ(outBlob[0], 0);
    EXPECT_EQ(outBlob[255], 255);
    // address still starts with 99 while the slot holds 10, so one differing byte is enough; with
    // the byte restored the two agree.
    EXPECT_EQ(record_compare_address(&record, KorvanAttrPublicIp, address), KorvanErrorValuesDiffer);
    address[0] = 10;
    EXPECT_EQ(record_compare_address(&record, KorvanAttrPublicIp, address), 0);
    record_clear(&record);
}

// ---- String helpers -----------------------------------------------------------------------

TEST(StringHelpers, NextTokenSplitsInPlace) {
    struct Case {
        std::string text;
        const char* separator;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a/b/c", "/", {"a", "b", "c"}},
        {"a//b", "/", {"a", "", "b"}},
        {"a::b:c", "::", {"a", "b:c"}},
        {"abc", "", {"abc"}}, // an empty separator: the rest is one token
        {"", "/", {""}},
    };
    for (Case& c : cases) {
        // The splitter works in the text it is given, so each case gets a writable, terminated
        // copy.
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        char* cursor = buffer.data();
        std::vector<std::string> tokens;
        // Each call returns one token and moves the cursor on; null ends the loop. An empty token
        // is a pointer to an empty string, so "a//b" gives three tokens and an empty text gives
        // one.
        while (char* token = string_next_token(&cursor, c.separator))
            tokens.push_back(token);
        EXPECT_EQ(tokens, c.tokens) << c.text << " by '" << c.separator << "'";
    }
    char* none = nullptr;
    EXPECT_EQ(string_next_token(&none, "/"), nullptr);
}

TEST(StringHelpers, AppendGrowsABuffer) {
    char* buffer = nullptr;
    ASSERT_EQ(string_append(&buffer, "ab"), 0);
    ASSERT_EQ(string_append(&buffer, ""), 0);
    ASSERT_EQ(string_append(&buffer, "cd"), 0);
    EXPECT_STREQ(buffer, "abcd");
    std::free(buffer);
    // Starts from an address that must not be freed or read: string_copy has to overwrite its
    // target without looking at it, and gives null for a null source.
    char* copy = reinterpret_cast<char*>(1);
    ASSERT_EQ(string_copy(&copy, nullptr), 0);
    EXPECT_EQ(copy, nullptr);
}

} // namespace
