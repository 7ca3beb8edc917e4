#include "request_tokens.h"

#include "korvan_utils.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::uintptr_t> lastToken{0};

} // namespace

void* RequestTokens::next() {
    // Odd values: an object's address is aligned, so a token never equals
    // the address of a widget that passes itself as userdata.
    const std::uintptr_t number = lastToken.fetch_add(1) + 1;
    current_ = reinterpret_cast<void*>((number << 1) | 1u);
    issued_.insert(current_);
    return current_;
}

bool RequestTokens::isCurrent(const void* userdata) const {
    return userdata && userdata == current_;
}

bool RequestTokens::owns(const void* userdata) const {
    return userdata && issued_.contains(userdata);
}

void RequestTokens::cancelOperations() const {
    if (!issued_.isEmpty())
        KorvanUtils::cancelOperations(issued_);
}
