/*
 * Keeps records in pages chosen by the id's upper bits and indexed by its low nine, so id 1000 is
 * slot 488 of page 1; pages are made on the first add, and the map owns its records until remove
 * hands one back.
 */
#include "store/record_map.h"

#include "korvan.h"

#include <new>

StoredRecord* RecordMap::find(uint32_t id) const {
    const size_t page = id >> kPageShift;
    if (page >= pages_.size() || !pages_[page])
        return nullptr;
    return pages_[page]->records[id & (kPageSize - 1)];
}

int RecordMap::add(StoredRecord* record) {
    const size_t page = record->id >> kPageShift;
    try {
        if (page >= pages_.size())
            pages_.resize(page + 1);
        if (!pages_[page])
            pages_[page].reset(new Page);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    Page& p = *pages_[page];
    StoredRecord*& slot = p.records[record->id & (kPageSize - 1)];
    // A refusal leaves no empty page behind: a page made just above has only null slots, so a
    // taken slot means the page already held records.
    if (slot)
        return KorvanErrorKeyPresent;
    slot = record;
    ++p.count;
    ++count_;
    return KorvanErrorNone;
}

StoredRecord* RecordMap::remove(uint32_t id) {
    const size_t page = id >> kPageShift;
    if (page >= pages_.size() || !pages_[page])
        return nullptr;
    Page& p = *pages_[page];
    StoredRecord* record = p.records[id & (kPageSize - 1)];
    if (!record)
        return nullptr;
    p.records[id & (kPageSize - 1)] = nullptr;
    --count_;
    // Only the page goes here; the record itself is now the caller's to free.
    if (--p.count == 0)
        pages_[page].reset();
    return record;
}

void RecordMap::clear() {
    for (auto& page : pages_) {
        if (!page)
            continue;
        for (StoredRecord* record : page->records)
            stored_free(record);
    }
    pages_.clear();
    pages_.shrink_to_fit();
    count_ = 0;
}
