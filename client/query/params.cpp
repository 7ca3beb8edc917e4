/*
 * Builds a parameter list by prepending and remembers a failure in result_, so a caller can make
 * all its adds and check once at the end. The number and list adders format their text and pass it
 * to add.
 */
#include "query/params.h"

#include "korvan.h"

#include <new>

QueryParams::QueryParams(const char* action) : action_(action) {
    add("Action", action);
}

void QueryParams::add(const char* name, const char* value) {
    if (result_ == KorvanRequestErrorNone)
        result_ = param_list_prepend(&head_, name, value);
}

void QueryParams::addNumber(const char* name, long long value) {
    try {
        add(name, std::to_string(value).c_str());
    } catch (const std::bad_alloc&) {
        result_ = KorvanRequestErrorNoMemory;
    }
}

void QueryParams::addUnsigned(const char* name, unsigned long long value) {
    try {
        add(name, std::to_string(value).c_str());
    } catch (const std::bad_alloc&) {
        result_ = KorvanRequestErrorNoMemory;
    }
}

void QueryParams::addList(const char* prefix, const char* const* values, std::size_t count,
                          const char* suffix) {
    try {
        // A null array still yields count parameters, each with an empty value: count 2 and prefix
        // "InstanceId." give "InstanceId.1" and "InstanceId.2".
        for (std::size_t i = 0; i < count; ++i)
            add(query_list_name(prefix, i, suffix).c_str(), values != nullptr ? values[i] : "");
    } catch (const std::bad_alloc&) {
        result_ = KorvanRequestErrorNoMemory;
    }
}

std::string query_list_name(const char* prefix, std::size_t index, const char* suffix) {
    // Index 0 with "Attribute." and ".Name" gives "Attribute.1.Name".
    return std::string(prefix) + std::to_string(KORVAN_QUERY_LIST_BASE + index) + suffix;
}
