// The modules that register their schema rows and operation kinds during
// korvan_init, in this order: update, storage, compute.
#ifndef KORVAN_ENGINE_MODULES_H
#define KORVAN_ENGINE_MODULES_H

#include <cstddef>

struct KorvanModule {
    const char* name;
    int (*registerOperations)();
};

// The modules built into this library.
const KorvanModule* library_modules(size_t* count);

#endif
