/*
 * Builds one activity record, fills in its attributes and inserts it into the store.
 */
#include "support/activity_records.h"

#include "store/record.h"
#include "store/store.h"

namespace korvan::test {

uint32_t insertActivity(uint32_t parent, const char* title, double progress, uint32_t account) {
    KorvanRecord* record = record_new(KorvanTableActivities);
    if (!record)
        return 0;
    record_set_ref(record, KorvanAttrParent, parent);
    // An account of 0 leaves the attribute unset.
    if (account)
        record_set_ref(record, KorvanAttrAccount, account);
    record_set_string(record, KorvanAttrTitle, title);
    record_set_string(record, KorvanAttrDetail, "detail");
    record_set_double(record, KorvanAttrProgress, progress);
    record_set_int(record, KorvanAttrState, KorvanActivityRunning);
    if (parent)
        store_create_child_set(KorvanTableActivities, parent);
    // Read before the insert, as the record is not touched again once the store has taken it.
    const uint32_t id = record->id;
    if (store_insert(record, nullptr) != 0) {
        // A refused record still belongs to this function.
        record_free(record);
        return 0;
    }
    return id;
}

} // namespace korvan::test
