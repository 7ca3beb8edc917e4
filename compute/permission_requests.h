// The library calls of the permission panels: an image's launch
// permissions and a security group's ingress rules. Replaceable, so that
// tests can hold the answers back and hand them over in any order, which a
// real peer cannot be made to do.
#ifndef KORVAN_COMPUTE_PERMISSION_REQUESTS_H
#define KORVAN_COMPUTE_PERMISSION_REQUESTS_H

#include "korvan.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RequestTokens;

class PermissionRequests {
  public:
    virtual ~PermissionRequests();

    virtual int getLaunchPermissions(uint32_t imageId, void* userdata);
    virtual int setLaunchPermissions(const KorvanLaunchPermission* permissions, size_t count,
                                     uint32_t imageId, void* userdata);
    virtual int getIpPermissions(uint32_t groupId, void* userdata);
    virtual int setIpPermissions(const KorvanIPPermission* permissions, size_t count,
                                 uint32_t groupId, void* userdata);
    // Cancels the unfinished top-level operations started with the tokens.
    virtual void cancel(const RequestTokens& tokens);
    // Whether an operation started with userdata is still unfinished.
    virtual bool running(const void* userdata);

    // The calls in use (GUI thread only): the library's unless replaced.
    static PermissionRequests& current();
    // Tests: replaces the calls; null restores the library's.
    static void setCurrent(std::unique_ptr<PermissionRequests> requests);
};

#endif
