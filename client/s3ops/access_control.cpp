/*
 * Converts between grants, the form in which the service sends and takes permissions, and items,
 * which hold one state per permission for a grantee. Two handlers collect the owner and the grants
 * of an answer in the task. acl_merge folds the lists of several objects into one, marking
 * differences as mixed, and acl_resolve replaces mixed states with an object's own before a write.
 * A write replaces the whole policy, so acl_read_kept_grants first fetches the entries that items
 * cannot express, and acl_write_policy adds them again. Items own their texts, while a GrantList
 * borrows them.
 */
#include "s3ops/access_control.h"

#include "engine/handlers.h"
#include "engine/report.h"
#include "net/http_method.h"
#include "s3/bodies.h"
#include "s3/call.h"
#include "s3/names.h"
#include "s3/requests.h"
#include "s3ops/storage.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

// ---- Items and grants ----------------------------------------------------------

namespace {

// KorvanGrantPermission order: read, write, readAcp, writeAcp.
int* permission_state(KorvanACLItem& item, int permission) {
    // The array order must follow the numbers of KorvanGrantPermission, 0 to 3. Full control (4)
    // and unknown (-1) have no single state and give null.
    int* states[] = {&item.read, &item.write, &item.readAcp, &item.writeAcp};
    return permission >= KorvanGrantRead && permission <= KorvanGrantWriteAcp ? states[permission]
                                                                              : nullptr;
}

// Groups are equal by type alone; users are compared by ID, never by display name. For a user
// grant, grant.grantee and its ID must not be null.
bool same_grantee(const KorvanACLItem& item, const KorvanGrant& grant) {
    if (item.granteeType != grant.granteeType)
        return false;
    if (grant.granteeType != KorvanGranteeUser)
        return true;
    return item.id && std::strcmp(item.id, grant.grantee->id) == 0;
}

// A copy of text, or null for null; false when no memory is left.
bool copy_or_null(char** out, const char* text) {
    *out = text ? strdup(text) : nullptr;
    return !text || *out;
}

// The copy is made before the old text is freed, so a failure leaves the field as it was. Null is
// stored as "".
int set_text(char** field, const char* text) {
    char* copy = strdup(text ? text : "");
    if (!copy)
        return KorvanErrorNoMemory;
    std::free(*field);
    *field = copy;
    return KorvanErrorNone;
}

} // namespace

// The gate in front of acl_items_add_grant, which dereferences the grantee of a user and the state
// chosen by the permission without checking either.
bool acl_grant_showable(const KorvanGrant* grant) {
    if (grant->permission < KorvanGrantRead || grant->permission > KorvanGrantFullControl)
        return false;
    switch (grant->granteeType) {
    case KorvanGranteeUser:
        return grant->grantee != nullptr;
    case KorvanGranteeAuthenticatedUsers:
    case KorvanGranteeAllUsers:
    case KorvanGranteeLogDelivery:
        return true;
    default:
        return false;
    }
}

// Collects the grants of one grantee in one item: read followed by writeAcp for the same user
// gives a single item with both set to yes. The grant must have passed acl_grant_showable.
int acl_items_add_grant(std::vector<KorvanACLItem>& items, const KorvanGrant& grant) {
    KorvanACLItem* item = nullptr;
    for (KorvanACLItem& candidate : items) {
        if (same_grantee(candidate, grant)) {
            item = &candidate;
            break;
        }
    }
    if (!item) {
        KorvanACLItem added{};
        added.granteeType = grant.granteeType;
        if (grant.granteeType == KorvanGranteeUser &&
            (!copy_or_null(&added.id, grant.grantee->id) ||
             !copy_or_null(&added.displayName, grant.grantee->displayName))) {
            // The ID may already be copied when the display name fails; acl_item_free copes with
            // the field that is still null.
            acl_item_free(added);
            return KorvanErrorNoMemory;
        }
        try {
            // push_back copies the pointers, not the texts, so the vector's element now owns them.
            // Only when it throws does the local item still have to free them.
            items.push_back(added);
        } catch (const std::bad_alloc&) {
            acl_item_free(added);
            return KorvanErrorNoMemory;
        }
        // Taken after push_back, which may move the elements to new storage.
        item = &items.back();
    }
    if (grant.permission == KorvanGrantFullControl) {
        item->read = item->write = item->readAcp = item->writeAcp = KorvanPermissionYes;
    } else {
        *permission_state(*item, grant.permission) = KorvanPermissionYes;
    }
    return KorvanErrorNone;
}

// Overwrites out without freeing it, so out must not own texts on entry. Groups get null texts
// even if the source item had some.
int acl_item_copy(KorvanACLItem& out, const KorvanACLItem& item) {
    out = item;
    // After the assignment out shares the source's pointers. They are reset before anything can
    // fail, or acl_item_free would free texts that belong to the source.
    out.id = nullptr;
    out.displayName = nullptr;
    if (item.granteeType != KorvanGranteeUser)
        return KorvanErrorNone;
    if (!copy_or_null(&out.id, item.id) || !copy_or_null(&out.displayName, item.displayName)) {
        acl_item_free(out);
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

// Resetting the pointers makes a second call on the same item harmless.
void acl_item_free(KorvanACLItem& item) {
    std::free(item.id);
    std::free(item.displayName);
    item.id = nullptr;
    item.displayName = nullptr;
}

// Like acl_item_copy, this overwrites out without freeing it. On failure out holds no texts, so
// the caller has nothing to release.
int acl_owner_copy(KorvanACPOwner& out, const KorvanACPOwner& owner) {
    out = KorvanACPOwner{};
    if (copy_or_null(&out.id, owner.id) && copy_or_null(&out.displayName, owner.displayName))
        return KorvanErrorNone;
    std::free(out.id);
    out.id = nullptr;
    return KorvanErrorNoMemory;
}

// The grants point into out.grantees, whose texts in turn belong to the items, so the items must
// stay alive and unchanged while out is in use.
int acl_items_to_grants(GrantList& out, const KorvanACLItem* items, size_t count) {
    static const char kEmpty[] = "";
    try {
        out.grantees.clear();
        out.grants.clear();
        // Grants point at these entries: no reallocation after this.
        out.grantees.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const KorvanACLItem& item = items[i];
            KorvanACPOwner* grantee = nullptr;
            if (item.granteeType == KorvanGranteeUser) {
                out.grantees.push_back(
                    {const_cast<char*>(item.id ? item.id : kEmpty),
                     const_cast<char*>(item.displayName ? item.displayName : kEmpty)});
                grantee = &out.grantees.back();
            }
            // Same order as KorvanGrantPermission, because the loop below uses the permission
            // number as index.
            const int states[] = {item.read, item.write, item.readAcp, item.writeAcp};
            bool all = true;
            for (int state : states)
                all = all && state == KorvanPermissionYes;
            // Four times yes is written as one full-control grant, the reverse of what
            // acl_items_add_grant does. Read and writeAcp alone give two grants.
            if (all) {
                out.grants.push_back({grantee, item.granteeType, KorvanGrantFullControl});
                continue;
            }
            for (int permission = KorvanGrantRead; permission <= KorvanGrantWriteAcp;
                 ++permission) {
                // Only yes produces a grant. A mixed state would be dropped like a no, so mixed
                // lists have to go through acl_resolve first.
                if (states[permission] == KorvanPermissionYes)
                    out.grants.push_back({grantee, item.granteeType, permission});
            }
        }
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

// A handler returns nothing, so a failure is handed to the operation through
// operation_handler_failed. If the ID cannot be stored, the display name is not attempted.
void storage_owner_handler(const KorvanACPOwner* owner, KorvanTask* task) {
    StorageTaskData* data = storage_data(task);
    int rc = data ? set_text(&data->owner.id, owner->id) : KorvanErrorNoMemory;
    if (rc == KorvanErrorNone)
        rc = set_text(&data->owner.displayName, owner->displayName);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

// Grants skipped here do not appear in the items; acl_kept_entries applies the same test to the
// XML to find them again.
void storage_grant_handler(const KorvanGrant* grant, KorvanTask* task) {
    if (!acl_grant_showable(grant))
        return;
    StorageTaskData* data = storage_data(task);
    int rc = data ? acl_items_add_grant(data->grants, *grant) : KorvanErrorNoMemory;
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

// Appends to out. On failure the copies made so far stay in out and still have to be freed, for
// instance with acl_items_clear.
int acl_items_copy(std::vector<KorvanACLItem>& out, const KorvanACLItem* items, size_t count) {
    try {
        out.reserve(out.size() + count);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    for (size_t i = 0; i < count; ++i) {
        KorvanACLItem copy{};
        int rc = acl_item_copy(copy, items[i]);
        if (rc != KorvanErrorNone)
            return rc;
        out.push_back(copy); // reserved: cannot throw
    }
    return KorvanErrorNone;
}

// ---- One list for many objects -------------------------------------------------

namespace {

// A user item without an ID equals nothing, not even itself, so such items are never joined.
bool same_grantee(const KorvanACLItem& a, const KorvanACLItem& b) {
    if (a.granteeType != b.granteeType)
        return false;
    if (a.granteeType != KorvanGranteeUser)
        return true;
    return a.id && b.id && std::strcmp(a.id, b.id) == 0;
}

// The result points into the vector and is valid only until the vector changes.
const KorvanACLItem* find(const std::vector<KorvanACLItem>& items, const KorvanACLItem& grantee) {
    for (const KorvanACLItem& item : items) {
        if (same_grantee(item, grantee))
            return &item;
    }
    return nullptr;
}

// There is no range check here, unlike permission_state: the permission must be 0 to 3.
int* states(KorvanACLItem& item, int permission) {
    int* all[] = {&item.read, &item.write, &item.readAcp, &item.writeAcp};
    return all[permission];
}

// The cast only allows states() to be reused; the item is read and not changed.
int state(const KorvanACLItem& item, int permission) {
    return *states(const_cast<KorvanACLItem&>(item), permission);
}

// Counts the states of an item, from KorvanGrantRead to KorvanGrantWriteAcp. Full control is not a
// state of its own.
constexpr int kPermissions = 4;

int copy_all(std::vector<KorvanACLItem>& out, const std::vector<KorvanACLItem>& items) {
    for (const KorvanACLItem& item : items) {
        KorvanACLItem copy{};
        if (acl_item_copy(copy, item) != KorvanErrorNone)
            return KorvanErrorNoMemory;
        try {
            out.push_back(copy);
        } catch (const std::bad_alloc&) {
            acl_item_free(copy);
            return KorvanErrorNoMemory;
        }
    }
    return KorvanErrorNone;
}

// A grantee of the object that the merge lacks: none of the earlier
// objects granted it anything.
int add_grantee(std::vector<KorvanACLItem>& merged, const KorvanACLItem& item) {
    KorvanACLItem added{};
    if (acl_item_copy(added, item) != KorvanErrorNone)
        return KorvanErrorNoMemory;
    // Starting from no lets the comparison in acl_merge do the rest: what this object grants
    // becomes mixed, what it does not grant stays no.
    added.read = added.write = added.readAcp = added.writeAcp = KorvanPermissionNo;
    try {
        merged.push_back(added);
    } catch (const std::bad_alloc&) {
        acl_item_free(added);
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

} // namespace

// Adds one object's list to the merge; mergedObjects is the number of objects already in it. If
// the first object lets A read and the second does not list A, A's read becomes mixed. On failure
// merged may be partly updated.
int acl_merge(std::vector<KorvanACLItem>& merged, size_t mergedObjects,
              const std::vector<KorvanACLItem>& own) {
    // The count decides, not whether merged is empty: an empty list after one object means that it
    // granted nothing, and later grants must then become mixed rather than be copied as yes.
    if (mergedObjects == 0) {
        acl_items_clear(merged);
        return copy_all(merged, own);
    }
    // One flag per entry of merged, so both vectors have to grow together.
    std::vector<bool> matched(merged.size(), false);
    for (const KorvanACLItem& item : own) {
        size_t at = 0;
        while (at < merged.size() && !same_grantee(merged[at], item))
            ++at;
        if (at == merged.size()) {
            if (add_grantee(merged, item) != KorvanErrorNone)
                return KorvanErrorNoMemory;
            matched.push_back(false);
        }
        matched[at] = true;
        for (int p = 0; p < kPermissions; ++p) {
            // Mixed is final: a later yes or no differs from it and sets mixed again.
            if (state(merged[at], p) != state(item, p))
                *states(merged[at], p) = KorvanPermissionMixed;
        }
    }
    // A grantee the object lacks counts as granted nothing there.
    for (size_t at = 0; at < merged.size(); ++at) {
        for (int p = 0; !matched[at] && p < kPermissions; ++p) {
            // Only yes has to change, since no agrees with a missing grant and mixed stays mixed.
            if (state(merged[at], p) == KorvanPermissionYes)
                *states(merged[at], p) = KorvanPermissionMixed;
        }
    }
    return KorvanErrorNone;
}

// Works out what to write for one object. With read mixed and write yes desired, an object that
// grants read keeps it and gains write. Grantees found only in own are left out, so their grants
// disappear with the write. As out is cleared first, it must not be the list behind desired or
// own.
int acl_resolve(std::vector<KorvanACLItem>& out, const KorvanACLItem* desired, size_t count,
                const std::vector<KorvanACLItem>& own) {
    acl_items_clear(out);
    try {
        out.reserve(count);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    for (size_t i = 0; i < count; ++i) {
        KorvanACLItem item{};
        if (acl_item_copy(item, desired[i]) != KorvanErrorNone)
            return KorvanErrorNoMemory;
        const KorvanACLItem* current = find(own, item);
        for (int p = 0; p < kPermissions; ++p) {
            // An object that does not list the grantee had no such permission, so mixed becomes
            // no.
            if (state(item, p) == KorvanPermissionMixed)
                *states(item, p) = current ? state(*current, p) : KorvanPermissionNo;
        }
        out.push_back(item); // reserved: cannot throw
    }
    return KorvanErrorNone;
}

// The texts must be freed one by one first, as clear() would only drop the pointers to them.
void acl_items_clear(std::vector<KorvanACLItem>& items) {
    for (KorvanACLItem& item : items)
        acl_item_free(item);
    items.clear();
}

// ---- Policy documents ----------------------------------------------------------

namespace {

// A policy holds at most 100 grants; anything far beyond is no policy.
constexpr size_t kPolicyMaxBytes = 1 << 20;

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Gives null for text that is not well-formed XML. The size check is needed because xmlReadMemory
// takes an int; the options forbid network access and keep parser messages from being printed.
Document read_document(const char* text, size_t size) {
    if (size > INT_MAX)
        return nullptr;
    return Document(xmlReadMemory(text, static_cast<int>(size), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Names as the answer parser sees them: with their prefix, if any.
bool named(const xmlNode* node, const char* name) {
    if (node->type != XML_ELEMENT_NODE)
        return false;
    // An element written as "x:Grant" is compared with its prefix and so does not count as
    // "Grant".
    std::string qualified;
    if (node->ns && node->ns->prefix)
        qualified = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":";
    qualified += reinterpret_cast<const char*>(node->name);
    return qualified == name;
}

std::string text_of(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The rule of the answer parser and the grant handler: a user has an ID, a
// group one of the known URIs, and the permission is one of the five words.
bool grant_showable(const xmlNode* grant) {
    std::optional<std::string> uri;
    bool idSeen = false;
    int permission = KorvanGrantUnknown;
    for (const xmlNode* child = grant->children; child; child = child->next) {
        if (named(child, "Permission"))
            permission = s3_permission_of_word(text_of(child));
        if (!named(child, "Grantee"))
            continue;
        for (const xmlNode* part = child->children; part; part = part->next) {
            if (named(part, "ID"))
                idSeen = true;
            else if (named(part, "URI"))
                uri = text_of(part);
        }
    }
    // A URI outranks an ID, so a grantee with both is judged as a group. The optional tells an
    // empty URI element from a missing one.
    int type =
        uri ? s3_grantee_type_of_uri(*uri) : (idSeen ? KorvanGranteeUser : KORVAN_GRANTEE_UNKNOWN);
    // An empty owner is enough, because acl_grant_showable tests the pointer and not the texts
    // behind it.
    KorvanACPOwner user{};
    KorvanGrant seen{type == KorvanGranteeUser ? &user : nullptr, type, permission};
    return acl_grant_showable(&seen);
}

// The element with every namespace it uses declared on itself.
bool serialise_entry(const xmlNode* entry, std::string& out) {
    // A prefix may be declared on an ancestor of the entry. Copying the entry into a document of
    // its own makes libxml2 repeat that declaration on the copy, so the text can be parsed alone
    // later.
    Document holder(xmlNewDoc(xml("1.0")));
    xmlNode* copy = holder ? xmlDocCopyNode(const_cast<xmlNode*>(entry), holder.get(), 1) : nullptr;
    if (!copy)
        return false;
    xmlDocSetRootElement(holder.get(), copy);
    xmlBuffer* buffer = xmlBufferCreate();
    if (!buffer)
        return false;
    bool written = xmlNodeDump(buffer, holder.get(), copy, 0, 0) > 0;
    if (written)
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return written;
}

// Looks only at the root's direct children and compares the local name, so unlike named() it
// accepts the element under any prefix. Null when there is no such element.
xmlNode* access_control_list(xmlDoc* doc) {
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE &&
            xmlStrcmp(child->name, xml("AccessControlList")) == 0)
            return child;
    }
    return nullptr;
}

// Slot 34 of the read: the policy document into the task.
size_t append_policy(const char* bytes, size_t length, KorvanTask* task) {
    // The limit applies to the total gathered over several calls. A piece is taken whole or
    // refused with 0.
    StorageTaskData* data = storage_data(task);
    if (!data || data->policyDocument.size() + length > kPolicyMaxBytes)
        return 0;
    try {
        data->policyDocument.append(bytes, length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// A null key stands for the bucket's own policy.
int policy_resource(std::string& resource, const char* key) {
    if (!key) {
        resource = "/?acl";
        return KorvanRequestErrorNone;
    }
    return s3_key_resource(resource, key, "?acl");
}

// The policy built from the items, with the kept entries added to its
// AccessControlList. A text no body can hold is reported as the request
// failure it is.
int policy_with_kept(KorvanTask* task, const KorvanACPOwner* owner, const GrantList& grants,
                     const std::vector<std::string>& kept, S3Body& body) {
    S3Body built;
    const int bodyCode = s3_body_access_control_policy(owner, grants.grants.data(),
                                                       grants.grants.size(), &built.data,
                                                       &built.size);
    if (bodyCode == KorvanRequestErrorTextInvalid)
        return operation_request_result(task, bodyCode);
    if (bodyCode != KorvanRequestErrorNone)
        return KorvanErrorNoMemory;
    // The finished body is parsed back into a tree so that the kept entries can be inserted as
    // nodes.
    Document doc = read_document(built.data, built.size);
    xmlNode* list = doc ? access_control_list(doc.get()) : nullptr;
    if (!list)
        return KorvanErrorNoMemory;
    for (const std::string& entry : kept) {
        Document fragment = read_document(entry.data(), entry.size());
        xmlNode* root = fragment ? xmlDocGetRootElement(fragment.get()) : nullptr;
        // The node is copied into doc because the fragment is freed at the end of each round,
        // together with its own nodes.
        xmlNode* copy = root ? xmlDocCopyNode(root, doc.get(), 1) : nullptr;
        // Until xmlAddChild succeeds the copy belongs to no tree and must be freed here;
        // xmlFreeNode accepts null.
        if (!copy || !xmlAddChild(list, copy)) {
            xmlFreeNode(copy);
            return KorvanErrorNoMemory;
        }
    }
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc.get(), &memory, &size);
    if (!memory || size <= 0) {
        xmlFree(memory);
        return KorvanErrorNoMemory;
    }
    // The buffer allocated by xmlDocDumpMemory is handed to body and not freed here.
    body.data = reinterpret_cast<char*>(memory);
    body.size = static_cast<size_t>(size);
    return KorvanErrorNone;
}

} // namespace

// Keeps each element of the list that is not a showable Grant, such as a grant to an e-mail
// grantee, and skips the text between elements. A document without a list succeeds with nothing
// kept. After false, kept may hold part of the entries.
bool acl_kept_entries(const char* document, size_t size, std::vector<std::string>& kept) {
    Document doc = read_document(document, size);
    if (!doc)
        return false;
    xmlNode* list = access_control_list(doc.get());
    for (xmlNode* entry = list ? list->children : nullptr; entry; entry = entry->next) {
        if (entry->type != XML_ELEMENT_NODE || (named(entry, "Grant") && grant_showable(entry)))
            continue;
        std::string text;
        if (!serialise_entry(entry, text))
            return false;
        kept.push_back(std::move(text));
    }
    return true;
}

// Fetches the policy as raw bytes, since the parsed records no longer hold the details of a grant
// the library does not know. It has to run before the write that replaces the policy.
int acl_read_kept_grants(KorvanTask* task, const char* bucket, const char* key,
                         std::vector<std::string>& kept) {
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    handlers.writeFile = append_policy;
    S3Call call;
    call.bucket = bucket;
    call.exchange = S3ExchangeKind::File;
    int rc = policy_resource(call.resource, key);
    if (rc == KorvanRequestErrorNone) {
        // append_policy only adds, so the text of an earlier read in this task must go first.
        data->policyDocument.clear();
        rc = s3_call(&task->credentials, &handlers, task, call);
    }
    if (rc != KorvanRequestErrorNone)
        return operation_request_result(task, rc);
    // An error answer of the service also returns 0 and shows only in task->reported. It is
    // checked before parsing so that it is not mistaken for an unreadable policy.
    if (task->reported)
        return KorvanErrorRemoteRequest;
    try {
        // An unreadable policy ends in an error instead of an empty list, because a write that
        // followed would delete the entries that could not be read.
        if (!acl_kept_entries(data->policyDocument.data(), data->policyDocument.size(), kept)) {
            report_xml_error(1, task);
            return KorvanErrorRemoteRequest;
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

// Replaces the policy of the key, or of the bucket when key is null. The items must hold no mixed
// states, and grantees missing from both items and kept lose their access.
int acl_write_policy(KorvanTask* task, const char* bucket, const char* key,
                     const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                     const std::vector<std::string>& kept) {
    GrantList grants;
    int rc = acl_items_to_grants(grants, items, count);
    if (rc != KorvanErrorNone)
        return rc;
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    // With nothing to keep, the ordinary request functions build the body themselves. Otherwise
    // the extended XML is uploaded directly to the same resource.
    if (kept.empty()) {
        rc = key ? s3_set_object_acp(&task->credentials, &handlers, bucket, key, owner,
                                     grants.grants.data(), grants.grants.size(), task)
                 : s3_set_bucket_acp(&task->credentials, &handlers, bucket, owner,
                                     grants.grants.data(), grants.grants.size(), task);
        return operation_request_result(task, rc);
    }
    S3Body body;
    rc = policy_with_kept(task, owner, grants, kept, body);
    if (rc != KorvanErrorNone)
        return rc;
    S3Call call;
    call.method = KorvanHttpPut;
    call.bucket = bucket;
    call.exchange = S3ExchangeKind::Upload;
    // The call only points at the text, so body has to outlive s3_call.
    call.body = body.data;
    call.size = body.size;
    int requestCode = policy_resource(call.resource, key);
    if (requestCode == KorvanRequestErrorNone)
        requestCode = s3_call(&task->credentials, &handlers, task, call);
    return operation_request_result(task, requestCode);
}
