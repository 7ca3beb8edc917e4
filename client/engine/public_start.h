// The shape of every public start function: the kind started with no
// parent, a failure reported with activity id 0 and returned.
#ifndef KORVAN_ENGINE_PUBLIC_START_H
#define KORVAN_ENGINE_PUBLIC_START_H

#include <initializer_list>

// KorvanErrorNotInitialized (not reported) before korvan_init.
int public_start(int kind, void* userdata, std::initializer_list<const void*> args);
// Reports code with activity id 0 and returns it.
int public_fail(int code, void* userdata);

#endif
