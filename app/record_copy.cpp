/*
 * Owns one record list at a time: read() frees the previous list first, so pointers and references
 * into it become invalid even when the new read fails.
 */
#include "record_copy.h"

RecordCopy::~RecordCopy() {
    release();
}

bool RecordCopy::read(int table, uint32_t parentId, void* userdata) {
    release();
    if (korvan_get_records(&records_, &count_, table, parentId, userdata) != KorvanErrorNone) {
        records_ = nullptr;
        count_ = 0;
        return false;
    }
    return true;
}

void RecordCopy::release() {
    korvan_free_records(records_, count_);
    records_ = nullptr;
    count_ = 0;
}
