// The request functions of the database service (SimpleDB, API
// "2007-11-07", signature version 1, every request a GET). Each takes the
// credentials and the caller's handler table first and the task last, runs
// on the calling thread and returns 0 or a KorvanRequestError code. What the
// answers hold reaches the slots of records.h; an error answer delivers its
// metadata (slot 29) and one message number per error (slot 36).
// Attribute lists are numbered from 1 ("Attribute.1.Name").
#ifndef KORVAN_SDB_REQUESTS_H
#define KORVAN_SDB_REQUESTS_H

#include "engine/handlers.h"
#include "sdb/records.h"

#include <cstddef>

// Pages of a listing ask for at most this many entries.
constexpr unsigned KORVAN_SDB_DOMAIN_PAGE = 100;
constexpr unsigned KORVAN_SDB_ITEM_PAGE = 250;
// A listing without a maximum stops, failing with
// KorvanRequestErrorEndlessPaging, after this many pages; any listing does
// when a page hands back a token it had handed out before.
constexpr unsigned KORVAN_SDB_MAX_PAGES = 10000;

int sdb_create_domain(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* domainName, KorvanTask* task);
int sdb_delete_domain(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* domainName, KorvanTask* task);
// Page after page while the answers carry a NextToken, each asking for what
// remains of maxDomains (0: no maximum) up to 100; slot 30 per domain.
int sdb_list_domains(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     unsigned maxDomains, KorvanTask* task);
// "Attribute.n.Replace" = "true" for the attributes whose replace is set.
int sdb_put_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* domainName, const char* itemName,
                       const KorvanDbAttribute* attributes, size_t count, KorvanTask* task);
int sdb_delete_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* domainName, const char* itemName,
                          const KorvanDbAttribute* attributes, size_t count, KorvanTask* task);
// attributeName null: every attribute. Slot 31 per attribute; the progress
// counts the download.
int sdb_get_attributes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* domainName, const char* itemName, const char* attributeName,
                       KorvanTask* task);
// Paged as sdb_list_domains, up to 250 a page; slot 32 per item name.
// queryExpression null: every item.
int sdb_query(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
              const char* domainName, unsigned maxItems, const char* queryExpression,
              KorvanTask* task);

#endif
