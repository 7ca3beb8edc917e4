// Key pairs: the key list (kind 42), creating (43: the private key handed
// over once) and deleting (44).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/callbacks.h"
#include "engine/public_start.h"
#include "store/store_access.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

// Creation and deletion start in a korvan_ function that passes its arguments to public_start; an
// init then fills ComputeTaskData and loads the account, and a perform hands compute_send a lambda
// that issues the request. Listing and creation share KorvanEc2SlotKeyPair but not the handler:
// upsert_key_pair writes name and fingerprint to the store, while deliver_key_pair hands the pair
// to the caller and then wipes the key text. keyName ties the steps together: the create and
// delete requests and their titles read it, so an init must have filled it first.
const char* key_name(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->keyName.c_str() : nullptr;
}

int create_key_pair_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* name = compute_argument<char>(args, 0);
    auto* accountId = compute_argument<uint32_t>(args, 1);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // accountId points at the argument, so this tests only that one was given, not which number it
    // holds. An empty name is refused like a null one.
    if (!name || !*name || !accountId)
        return KorvanErrorInvalidArgument;
    int rc = compute_copy_text(data->keyName, name);
    if (rc != KorvanErrorNone)
        return rc;
    // Set before the call below, because compute_load_account gets nothing but the task.
    task->accountId = *accountId;
    return compute_load_account(task);
}

int key_pair_init(KorvanTask* task, const KorvanStartArgs& args) {
    // The delete request addresses a key pair by name, so the attribute resolved here is
    // KorvanAttrName, not KorvanAttrServiceId as for volumes and snapshots.
    return compute_resolve_one(task, args, 0, &ComputeTaskData::keyPairRecordId,
                               KorvanTableKeyPairs, KorvanAttrName, &ComputeTaskData::keyName);
}

} // namespace

// Keyed by name, which the service keeps unique per account; a key created
// again under its name keeps its record and gets the new fingerprint.
void upsert_key_pair(const KorvanKeyPair* keyPair, KorvanTask* task) {
    // The fingerprint is set in two places, on a ComputeListed and on the stored row with the
    // given id; a further attribute has to go into both lambdas. The private key goes into
    // neither.
    compute_handled(task,
                    compute_upsert_by_text(
                        task, KorvanTableKeyPairs, KorvanAttrName, keyPair->name,
                        [&](ComputeListed* r) {
                            return record_set_string(r, KorvanAttrFingerprint,
                                                     keyPair->fingerprint);
                        },
                        [&](uint32_t id) {
                            return store_set_string(KorvanTableKeyPairs, id,
                                                    KorvanAttrFingerprint, keyPair->fingerprint,
                                                    task->userdata);
                        }));
}

void deliver_key_pair(const KorvanKeyPair* keyPair, KorvanTask* task) {
    // The copied material pointer refers to the same buffer as the parser's item. The wipe must
    // therefore come after deliver_result, and a callback that wants to keep the key has to copy
    // its text.
    KorvanKeyPair result = *keyPair;
    deliver_result(KorvanResultKeyPair, &result, 1, task->activityId, task->userdata);
    // The parser frees the text; nothing of the key may stay in freed memory.
    if (keyPair->material)
        OPENSSL_cleanse(keyPair->material, std::strlen(keyPair->material));
}

namespace {

int list_key_pairs_perform(KorvanTask* task) {
    return compute_send(task, KorvanEc2SlotKeyPair,
                        static_cast<Ec2KeyPairHandler>(upsert_key_pair),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_key_pairs(&task->credentials, handlers, nullptr,
                                                          0, task);
                        });
}

// The new key pair goes to the caller; the listing that follows stores it.
int create_key_pair_perform(KorvanTask* task) {
    return compute_send(task, KorvanEc2SlotKeyPair,
                        static_cast<Ec2KeyPairHandler>(deliver_key_pair),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
                            return ec2_create_key_pair(&task->credentials, handlers,
                                                       data.keyName.c_str(), task);
                        });
}

int delete_key_pair_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_delete_key_pair(&task->credentials, handlers, data.keyName.c_str(), task);
    });
}

} // namespace

int register_key_pair_operations() {
    KorvanOperationDescriptor creation =
        compute_change_row(KorvanTableKeyPairs, create_key_pair_init, create_key_pair_perform);
    creation.titleArgument = key_name;
    KorvanOperationDescriptor deletion =
        compute_change_row(KorvanTableKeyPairs, key_pair_init, delete_key_pair_perform);
    deletion.titleArgument = key_name;
    const ComputeRow rows[] = {
        {KorvanOpListKeyPairs, compute_list_row(KorvanTableKeyPairs, list_key_pairs_perform)},
        {KorvanOpCreateKeyPair, creation},
        {KorvanOpDeleteKeyPair, deletion},
    };
    return compute_register_rows(rows);
}

extern "C" {

int korvan_create_key_pair(const char* name, uint32_t accountId, void* userdata) {
    // The order must match the indexes read in create_key_pair_init: name at 0, account at 1.
    return public_start(KorvanOpCreateKeyPair, userdata, {name, &accountId});
}

int korvan_delete_key_pair(uint32_t keyPairId, void* userdata) {
    return public_start(KorvanOpDeleteKeyPair, userdata, {&keyPairId});
}

} // extern "C"
