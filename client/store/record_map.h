// The records of one table by id. Ids are counted from 1 per table and
// never reused, so records sit in pages of consecutive ids: finding one is
// an index into its page (8 bytes per id), and a page goes with its last
// record. Runs with the store lock held.
#ifndef KORVAN_STORE_RECORD_MAP_H
#define KORVAN_STORE_RECORD_MAP_H

#include "store/stored_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RecordMap {
  public:
    StoredRecord* find(uint32_t id) const;
    // KorvanErrorKeyPresent when the id has a record, KorvanErrorNoMemory.
    int add(StoredRecord* record);
    // The removed record, null when the id had none.
    StoredRecord* remove(uint32_t id);
    size_t count() const { return count_; }
    // Frees every record and page.
    void clear();

  private:
    static constexpr unsigned kPageShift = 9;
    static constexpr uint32_t kPageSize = 1u << kPageShift;
    struct Page {
        StoredRecord* records[kPageSize] = {};
        uint32_t count = 0;
    };
    std::vector<std::unique_ptr<Page>> pages_;
    size_t count_ = 0;
};

#endif
