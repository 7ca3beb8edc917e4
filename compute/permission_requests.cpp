/*
 * Passes the permission calls on to the library and decides which object serves them. setCurrent
 * puts a replacement into the slot behind replaced(), and current() looks there on each call
 * before falling back to its own static instance. Fetch current() afresh rather than keep the
 * reference, because a later setCurrent destroys the replacement it refers to.
 */
#include "permission_requests.h"

#include "korvan_utils.h"
#include "request_tokens.h"

namespace {

// A null slot means that nothing is replaced. As a function-local static it is built on first use,
// whatever the order of other static objects.
std::unique_ptr<PermissionRequests>& replaced() {
    static std::unique_ptr<PermissionRequests> requests;
    return requests;
}

} // namespace

PermissionRequests::~PermissionRequests() = default;

int PermissionRequests::getLaunchPermissions(uint32_t imageId, void* userdata) {
    return korvan_get_launch_permissions(imageId, userdata);
}

int PermissionRequests::setLaunchPermissions(const KorvanLaunchPermission* permissions,
                                                   size_t count, uint32_t imageId,
                                                   void* userdata) {
    return korvan_set_launch_permissions(permissions, count, imageId, userdata);
}

int PermissionRequests::getIpPermissions(uint32_t groupId, void* userdata) {
    return korvan_get_ip_permissions(groupId, userdata);
}

int PermissionRequests::setIpPermissions(const KorvanIPPermission* permissions, size_t count,
                                         uint32_t groupId, void* userdata) {
    return korvan_set_ip_permissions(permissions, count, groupId, userdata);
}

void PermissionRequests::cancel(const RequestTokens& tokens) {
    tokens.cancelOperations();
}

// Null is answered with false before the operations are looked up.
bool PermissionRequests::running(const void* userdata) {
    return userdata && !KorvanUtils::operationsOf({userdata}).isEmpty();
}

PermissionRequests& PermissionRequests::current() {
    static PermissionRequests library;
    return replaced() ? *replaced() : library;
}

void PermissionRequests::setCurrent(std::unique_ptr<PermissionRequests> requests) {
    replaced() = std::move(requests);
}
