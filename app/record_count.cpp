/*
 * Asks the library for a count and maps failure to 0, indistinguishable from an empty list.
 */
#include "record_count.h"

#include "korvan.h"

size_t recordCount(int table, uint32_t parentId) {
    size_t count = 0;
    return korvan_count_records(&count, table, parentId, nullptr) == KorvanErrorNone ? count : 0;
}
