// The operation engine: descriptors of the operation kinds, operation_start
// and the handlers every operation shares.
#ifndef KORVAN_ENGINE_OPERATION_H
#define KORVAN_ENGINE_OPERATION_H

#include "engine/task.h"

#include <initializer_list>

enum KorvanOperationClass {
    KorvanClassOther = 0,
    KorvanClassList = 1,
    KorvanClassChange = 2 // a single-record change: the table is listed again
};

struct KorvanOperationDescriptor {
    int operationClass = KorvanClassOther;                       // 0
    int table = 0;                                               // 1
    int (*init)(KorvanTask*, const KorvanStartArgs&) = nullptr;  // 2: empty = default init
    void (*cleanup)(KorvanTask*) = nullptr;                      // 3
    uint32_t (*subject)(KorvanTask*) = nullptr;                  // 4: empty = account id
    size_t resultValueSize = 0;                                  // 5
    const char* (*titleArgument)(KorvanTask*) = nullptr;         // 6
    const char* (*detailArguments[3])(KorvanTask*) = {};         // 7 to 9
    int listStarted = 0;                                         // 10
    int listFinished = 0;                                        // 11
    int (*perform)(KorvanTask*) = nullptr;                       // 13
    int (*finish)(KorvanTask*) = nullptr;                        // 14
    int batchItemKind = KorvanOpNone;                            // 15
    int (*itemSource)(const void** items, size_t* count, KorvanTask*) = nullptr; // 16
    int (*completion)(KorvanTask*) = nullptr;                    // 17
    bool registered = false; // set by operation_register
};

// Registration seam of the modules (update, storage, compute), during
// korvan_init. The title formats come from the engine's own table.
void operation_clear_descriptors();
int operation_register(int kind, const KorvanOperationDescriptor& descriptor);
const KorvanOperationDescriptor* operation_descriptor(int kind);

// The format strings of a kind: title, batch detail, detail, and for a
// batch what it says when it ends with items not done ("%lu of %lu ...":
// the items not done, of all its items; null for a kind that is no batch).
struct KorvanOperationTexts {
    const char* title;
    const char* batchDetail;
    const char* detail;
    const char* notDone = nullptr;
};
const KorvanOperationTexts& operation_texts(int kind);

// Starts an operation: builds its task on this thread (the init copies
// every argument it keeps) and its activity record, then runs it on a
// detached thread of its own. Returns 0 or the code; on failure nothing is
// left behind and nothing is reported (the caller reports).
int operation_start(int kind, KorvanTask* parent, void* userdata, const KorvanStartArgs& args);
int operation_start(int kind, KorvanTask* parent, void* userdata,
                    std::initializer_list<const void*> args);

// Inits of kinds that only take record ids: (const uint32_t* ids, const
// size_t* count) are copied into the task's id array.
int operation_copy_ids(KorvanTask* task, const KorvanStartArgs& args);
// Item source of batches whose items are collected in the result set.
int operation_result_items(const void** items, size_t* count, KorvanTask* task);

// Progress handler of a transfer: 0 to go on, KorvanErrorCancelled to abort.
int operation_progress(int64_t total, int64_t done, KorvanTask* task);
int operation_item_progress(int64_t total, int64_t done, KorvanTask* task);
// File handlers of a transfer: bytes read from / written to the task's file.
size_t operation_read_file(char* buffer, size_t length, KorvanTask* task);
size_t operation_write_file(const char* buffer, size_t length, KorvanTask* task);

// Number of operation threads still running (tests wait for 0).
unsigned operation_threads_running();

#endif
