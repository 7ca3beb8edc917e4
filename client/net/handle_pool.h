// Transfer handles kept between requests. A handle that has performed once
// holds libcurl's private multi handle and its buffers; taking it again
// (reset to libcurl's defaults) spares every request that set-up. The
// connections themselves live in the account's share (connection_share.h).
#ifndef KORVAN_NET_HANDLE_POOL_H
#define KORVAN_NET_HANDLE_POOL_H

typedef void CURL;

// A handle with libcurl's default options (a kept one, reset when it was
// given back, still attached to its last share), or a new one; null
// when none can be created.
CURL* handle_pool_take();
// The request is done with the handle: it is kept for the next request, or
// cleaned up when enough are kept already.
void handle_pool_give(CURL* handle);
// Cleans up every kept handle; only when no request is alive (transport
// clean-up).
void handle_pool_free();

#endif
