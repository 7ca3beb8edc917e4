/*
 * Releases memory through libxml2's own deallocator and ignores a null pointer.
 */
#include "net/request.h"

#include <libxml/globals.h>

void xml_free(void* memory) {
    if (memory != nullptr)
        xmlFree(memory);
}
