#include "launch_permission_requests.h"

#include "korvan_utils.h"
#include "request_tokens.h"

namespace {

std::unique_ptr<LaunchPermissionRequests>& replaced() {
    static std::unique_ptr<LaunchPermissionRequests> requests;
    return requests;
}

} // namespace

LaunchPermissionRequests::~LaunchPermissionRequests() = default;

int LaunchPermissionRequests::getLaunchPermissions(uint32_t imageId, void* userdata) {
    return korvan_get_launch_permissions(imageId, userdata);
}

int LaunchPermissionRequests::setLaunchPermissions(const KorvanLaunchPermission* permissions,
                                                   size_t count, uint32_t imageId,
                                                   void* userdata) {
    return korvan_set_launch_permissions(permissions, count, imageId, userdata);
}

void LaunchPermissionRequests::cancel(const RequestTokens& tokens) {
    tokens.cancelOperations();
}

bool LaunchPermissionRequests::running(const void* userdata) {
    return userdata && !KorvanUtils::operationsOf({userdata}).isEmpty();
}

LaunchPermissionRequests& LaunchPermissionRequests::current() {
    static LaunchPermissionRequests library;
    return replaced() ? *replaced() : library;
}

void LaunchPermissionRequests::setCurrent(std::unique_ptr<LaunchPermissionRequests> requests) {
    replaced() = std::move(requests);
}
