// Userdata values for the requests of one page or window, so that it takes
// only the answers of its latest request.
//
// Every library start function takes a userdata value that comes back with
// each result and error of that operation. A page that passes its own
// address cannot tell the answer of an old request from the one it waits
// for now, and once it is deleted a new object at the same address would
// take its answers. Tokens are unique in the run and never an address:
//
//     korvan_get_bucket_acl(bucketId, tokens_.next());
//     ...
//     void AcpWidget::showACL(..., void* userdata) {
//         if (!tokens_.isCurrent(userdata))
//             return; // an older request, or another page's
//
// GUI thread only.
#ifndef KORVAN_APP_REQUEST_TOKENS_H
#define KORVAN_APP_REQUEST_TOKENS_H

#include <QSet>

class RequestTokens {
  public:
    RequestTokens() = default;
    RequestTokens(const RequestTokens&) = delete;
    RequestTokens& operator=(const RequestTokens&) = delete;

    // A token no RequestTokens handed out before in this run; it becomes
    // the current one, and every earlier one is stale from now on.
    void* next();
    // The current token; null before the first next() and after clear().
    void* current() const { return current_; }
    // Whether userdata is the current token (null never is).
    bool isCurrent(const void* userdata) const;
    // Whether this keeper handed out userdata, current or stale.
    bool owns(const void* userdata) const;
    // No request is current any more: every answer is stale.
    void clear() { current_ = nullptr; }

    // Cancels every unfinished top-level operation started with one of
    // this keeper's tokens (as KorvanUtils::cancelOperations does for one
    // userdata); for the destructor of the page.
    void cancelOperations() const;

  private:
    void* current_ = nullptr;
    QSet<const void*> issued_;
};

#endif
