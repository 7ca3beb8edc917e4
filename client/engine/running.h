// The running operations by activity id, with the account each belongs to,
// so that removing an account can cancel its operations first.
#ifndef KORVAN_ENGINE_RUNNING_H
#define KORVAN_ENGINE_RUNNING_H

#include <cstdint>
#include <vector>

int running_add(uint32_t activityId, uint32_t accountId);
void running_remove(uint32_t activityId);
std::vector<uint32_t> running_activities_of(uint32_t accountId);
std::vector<uint32_t> running_activities();

#endif
