// The parameter list of one Query request (compute and database services):
// a KorvanParam list that frees itself. Each parameter goes in front, so the
// list runs from the parameter added last to "Action", added first.
#ifndef KORVAN_QUERY_PARAMS_H
#define KORVAN_QUERY_PARAMS_H

#include "net/params.h"

#include <cstddef>
#include <string>

// List parameters ("InstanceId.1", "Attribute.1.Name") are numbered from 1:
// the services read a list from its entry 1 on and pass over an entry 0
// without a word.
constexpr std::size_t KORVAN_QUERY_LIST_BASE = 1;

class QueryParams {
  public:
    // Starts the list with "Action" = action (not copied: a literal).
    explicit QueryParams(const char* action);
    QueryParams(const QueryParams&) = delete;
    QueryParams& operator=(const QueryParams&) = delete;
    ~QueryParams() { param_list_free(head_); }

    // Adds name = value (a null value counts as ""). Once an add has
    // failed, every later add does nothing and result() keeps the first
    // failure.
    void add(const char* name, const char* value);
    void add(const std::string& name, const char* value) { add(name.c_str(), value); }
    void add(const std::string& name, const std::string& value) {
        add(name.c_str(), value.c_str());
    }
    void addNumber(const char* name, long long value);
    void addUnsigned(const char* name, unsigned long long value);
    // One parameter per entry, named prefix + its number + suffix, the
    // entry at index i numbered KORVAN_QUERY_LIST_BASE + i ("InstanceId.1",
    // "BlockDeviceMapping.2.DeviceName").
    void addList(const char* prefix, const char* const* values, std::size_t count,
                 const char* suffix = "");

    // 0, or KorvanRequestErrorNoMemory when an add failed.
    int result() const { return result_; }
    const char* action() const { return action_; }
    KorvanParam** head() { return &head_; }
    const KorvanParam* list() const { return head_; }

  private:
    const char* action_;
    KorvanParam* head_ = nullptr;
    int result_ = 0;
};

// prefix + (KORVAN_QUERY_LIST_BASE + index) + suffix.
std::string query_list_name(const char* prefix, std::size_t index, const char* suffix = "");

#endif
