// A copy of the records of one table under one parent, freed with the
// object. Reading a list that was never loaded starts its listing and
// yields no records; the list's change notification comes once it is in.
#ifndef KORVAN_APP_RECORD_COPY_H
#define KORVAN_APP_RECORD_COPY_H

#include "korvan.h"

#include <cstddef>

class RecordCopy {
  public:
    RecordCopy() = default;
    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;
    ~RecordCopy();

    // False when the library refused the copy (it reported why itself).
    // userdata goes with a listing the read starts, so that its starter
    // can cancel it.
    bool read(int table, uint32_t parentId, void* userdata = nullptr);

    size_t size() const { return count_; }
    const KorvanRecord& operator[](size_t i) const { return records_[i]; }
    const KorvanRecord* begin() const { return records_; }
    const KorvanRecord* end() const { return records_ + count_; }

  private:
    void release();

    KorvanRecord* records_ = nullptr;
    size_t count_ = 0;
};

#endif
