// The seven database requests, the paging of the two listings among them.
#include "sdb/requests.h"

#include "query/call.h"
#include "sdb/exchange.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

namespace {

// What a page's answer left for the next page.
struct SdbPage {
    // Empty when the answer had no further page, which is what ends a listing.
    std::string nextToken;
    unsigned entryCount = 0;
};

// Makes one request. direction is handed on as it is: sdb_get_attributes passes 2, the other
// requests 0. page is wanted only by the listings.
int sdbCall(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
            QueryParams& params, int direction, SdbPage* page = nullptr) {
    static const KorvanQueryClient kClient = {sdb_exchange_init, sdb_exchange_finish,
                                              &kDatabaseQueryService};
    KorvanRequest request;
    const int rc = query_call(kClient, &request, credentials, handlers, task, params, direction);
    // request is local, so what the parser left in it has to be taken out before returning. This
    // happens after a failure too; paged() looks at the return code before it uses the page.
    if (page != nullptr) {
        page->nextToken.swap(request.nextToken);
        page->entryCount = request.entryCount;
    }
    return rc;
}

// Adds the page's own parameters to a listing request.
using PageParams = void (*)(QueryParams& params, const void* context, unsigned ask,
                            const std::string& token);

// Fetches page after page on the calling thread until the token runs out, the maximum is reached
// or a request fails. Entries reach the handlers while each page is parsed, so those of earlier
// pages have been delivered even when a later page fails.
int paged(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
          const char* action, unsigned maximum, unsigned cap, PageParams addPage,
          const void* context) {
    try {
        unsigned remaining = maximum;
        std::string token;
        // Keeps all tokens received, not just the last, so a cycle such as A, B, A is noticed as
        // well as an immediate repeat.
        std::set<std::string> tokensSeen;
        // The page limit applies with a maximum too: pages that bring a token but no entries leave
        // remaining unchanged and would otherwise go on.
        for (unsigned pages = 1;; ++pages) {
            // Built anew for each page, so that no count or token of the previous page is carried
            // over.
            QueryParams params(action);
            // With a maximum of 250 and a cap of 100, full pages are asked for 100, 100 and 50. A
            // maximum of 0 asks for the cap each time.
            addPage(params, context, maximum == 0 ? cap : std::min(remaining, cap), token);
            SdbPage page;
            int rc = sdbCall(credentials, handlers, task, params, 0, &page);
            if (rc != KorvanRequestErrorNone)
                return rc;
            // The inner min keeps the unsigned value from wrapping when a page holds more than was
            // asked for: with 50 remaining and 60 received it becomes 0.
            if (maximum != 0)
                remaining -= std::min(remaining, page.entryCount);
            token.swap(page.nextToken);
            // A page without entries does not end the listing as long as it brings a token. Once
            // the maximum is reached, a token still in hand is dropped.
            if (token.empty() || (maximum != 0 && remaining == 0))
                return KorvanRequestErrorNone;
            // A service that keeps answering with a token must not keep
            // the listing going for ever.
            if (!tokensSeen.insert(token).second || pages >= KORVAN_SDB_MAX_PAGES)
                return KorvanRequestErrorEndlessPaging;
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
}

// The first page has no token yet, and the parameter is then left out instead of being sent empty.
void addToken(QueryParams& params, const std::string& token) {
    if (!token.empty())
        params.add("NextToken", token.c_str());
}

void addDomainPage(QueryParams& params, const void*, unsigned ask, const std::string& token) {
    params.addUnsigned("MaxNumberOfDomains", ask);
    addToken(params, token);
}

// Borrows the caller's strings; they must outlive the whole listing, as each page reads them
// again.
struct QueryContext {
    const char* domainName;
    const char* queryExpression;
};

// Every page repeats the domain and the expression next to the token, so all pages belong to the
// same query.
void addQueryPage(QueryParams& params, const void* context, unsigned ask,
                  const std::string& token) {
    const auto* query = static_cast<const QueryContext*>(context);
    params.add("DomainName", query->domainName);
    if (query->queryExpression != nullptr)
        params.add("QueryExpression", query->queryExpression);
    params.addUnsigned("MaxNumberOfItems", ask);
    addToken(params, token);
}

int domainCall(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
               const char* action, const char* domainName, KorvanTask* task) {
    QueryParams params(action);
    params.add("DomainName", domainName);
    return sdbCall(credentials, handlers, task, params, 0);
}

// A null attributes pointer sends no attributes, whatever count says. withReplace is false for
// deletion, so a replace flag set in the caller's records is not sent there.
int attributesCall(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                   const char* action, const char* domainName, const char* itemName,
                   const KorvanDbAttribute* attributes, size_t count, bool withReplace,
                   KorvanTask* task) {
    QueryParams params(action);
    params.add("DomainName", domainName);
    params.add("ItemName", itemName);
    try {
        // i starts at 0 but the names count from 1: the first attribute becomes "Attribute.1.Name"
        // and "Attribute.1.Value". The shared number is what ties a name to its value and its
        // Replace.
        for (size_t i = 0; attributes != nullptr && i < count; ++i) {
            params.add(query_list_name("Attribute.", i, ".Name"), attributes[i].name);
            params.add(query_list_name("Attribute.", i, ".Value"), attributes[i].value);
            if (withReplace && attributes[i].replace)
                params.add(query_list_name("Attribute.", i, ".Replace"), "true");
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    return sdbCall(credentials, handlers, task, params, 0);
}

} // namespace

int sdb_create_domain(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* domainName, KorvanTask* task) {
    return domainCall(credentials, handlers, "CreateDomain", domainName, task);
}

int sdb_delete_domain(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* domainName, KorvanTask* task) {
    return domainCall(credentials, handlers, "DeleteDomain", domainName, task);
}

int sdb_list_domains(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     unsigned maxDomains, KorvanTask* task) {
    return paged(credentials, handlers, task, "ListDomains", maxDomains, KORVAN_SDB_DOMAIN_PAGE,
                 addDomainPage, nullptr);
}

int sdb_put_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* domainName, const char* itemName,
                       const KorvanDbAttribute* attributes, size_t count, KorvanTask* task) {
    return attributesCall(credentials, handlers, "PutAttributes", domainName, itemName,
                          attributes, count, true, task);
}

// With a null or empty list only the domain and item names are sent, which SimpleDB takes as a
// request to delete all attributes of the item.
int sdb_delete_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* domainName, const char* itemName,
                          const KorvanDbAttribute* attributes, size_t count, KorvanTask* task) {
    return attributesCall(credentials, handlers, "DeleteAttributes", domainName, itemName,
                          attributes, count, false, task);
}

int sdb_get_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* domainName, const char* itemName, const char* attributeName,
                       KorvanTask* task) {
    QueryParams params("GetAttributes");
    params.add("DomainName", domainName);
    params.add("ItemName", itemName);
    if (attributeName != nullptr)
        params.add("AttributeName", attributeName);
    // Passing 2 here, not 0, goes with the progress counting the download.
    return sdbCall(credentials, handlers, task, params, 2);
}

int sdb_query(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
              const char* domainName, unsigned maxItems, const char* queryExpression,
              KorvanTask* task) {
    // Can live on the stack because paged() has finished with it when it returns.
    const QueryContext context{domainName, queryExpression};
    return paged(credentials, handlers, task, "Query", maxItems, KORVAN_SDB_ITEM_PAGE,
                 addQueryPage, &context);
}
