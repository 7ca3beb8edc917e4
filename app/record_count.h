// How many records of a table one parent has, read without copying them:
// for enabling rules and indicators, which run on every selection,
// notification or timer tick.
#ifndef KORVAN_APP_RECORD_COUNT_H
#define KORVAN_APP_RECORD_COUNT_H

#include <cstddef>
#include <cstdint>

// 0 when the count fails (the library reported why) or when the parent was
// never listed (its listing starts).
size_t recordCount(int table, uint32_t parentId);

#endif
