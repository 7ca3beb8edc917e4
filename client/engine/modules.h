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

// Registered after the built-in modules; a seam for tests (null: none).
void library_set_extra_module(const KorvanModule* module);
const KorvanModule* library_extra_module();

#endif
