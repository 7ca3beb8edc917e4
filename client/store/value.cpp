/*
 * Clones, frees, compares and reads single values held behind a void pointer, with the type code
 * choosing the treatment. Strings and string lists go to the deep-copy helpers; the other known
 * types are blocks of a fixed size copied byte for byte. The same type must be passed for a value
 * throughout its life, since nothing in the stored block records it.
 */
#include "store/value.h"

#include "korvan.h"
#include "store/strings.h"

#include <cstdlib>
#include <cstring>

namespace {

size_t scalar_size(int type) {
    switch (type) {
    case KorvanTypeReference: return sizeof(uint32_t);
    case KorvanTypeTime: return sizeof(korvan_time_t);
    case KorvanTypeInt: return sizeof(int32_t);
    case KorvanTypeUInt: return sizeof(uint64_t);
    case KorvanTypeDouble: return sizeof(double);
    case KorvanTypePointer: return sizeof(void*);
    case KorvanTypeAddress: return KORVAN_ADDRESS_SIZE;
    case KorvanTypeBlob: return KORVAN_BLOB_SIZE;
    // Zero marks a type without a fixed size, which value_clone rejects.
    default: return 0;
    }
}

} // namespace

int value_clone(int type, const void* source, void** stored) {
    *stored = nullptr;
    // A null string or list is a valid value and is stored as null, whereas a scalar needs a
    // source.
    if (type == KorvanTypeString)
        return string_copy(reinterpret_cast<char**>(stored), static_cast<const char*>(source));
    if (type == KorvanTypeStringList)
        return string_list_copy(reinterpret_cast<char***>(stored),
                                static_cast<const char* const*>(source));
    size_t size = scalar_size(type);
    if (size == 0 || !source)
        return KorvanErrorInvalidArgument;
    void* copy = std::malloc(size);
    if (!copy)
        return KorvanErrorNoMemory;
    std::memcpy(copy, source, size);
    *stored = copy;
    return KorvanErrorNone;
}

void value_free(int type, void* stored) {
    // A list owns its strings, so each is freed before the array. For a pointer value only the
    // block holding the pointer goes, not what it points to.
    if (type == KorvanTypeStringList)
        string_list_free(static_cast<char**>(stored));
    else
        std::free(stored);
}

int value_compare(int type, const void* stored, const void* source) {
    if (type == KorvanTypeString) {
        auto* a = static_cast<const char*>(stored);
        auto* b = static_cast<const char*>(source);
        if (!a || !b)
            return a == b ? KorvanErrorNone : KorvanErrorValuesDiffer;
        return std::strcmp(a, b) == 0 ? KorvanErrorNone : KorvanErrorValuesDiffer;
    }
    if (type == KorvanTypeStringList)
        return string_list_compare(static_cast<const char* const*>(stored),
                                   static_cast<const char* const*>(source));
    // Reached only by scalars, for which null means absent; null strings and lists were compared
    // as values above.
    if (!stored)
        return KorvanErrorItemNotFound;
    // Comparing bytes would tell 0.0 from -0.0 and find a NaN equal to itself; == does the
    // opposite.
    if (type == KorvanTypeDouble) // exact comparison, as the values are stored
        return *static_cast<const double*>(stored) == *static_cast<const double*>(source)
                   ? KorvanErrorNone
                   : KorvanErrorValuesDiffer;
    return std::memcmp(stored, source, scalar_size(type)) == 0 ? KorvanErrorNone
                                                                : KorvanErrorValuesDiffer;
}

int value_read(int type, const void* stored, void* out) {
    // Here null means absent for strings and lists too, and out is left untouched.
    if (!stored)
        return KorvanErrorItemNotFound;
    // out receives a fresh copy that the caller must free; for scalars it must have room for the
    // type's full size.
    if (type == KorvanTypeString)
        return string_copy(static_cast<char**>(out), static_cast<const char*>(stored));
    if (type == KorvanTypeStringList)
        return string_list_copy(static_cast<char***>(out), static_cast<const char* const*>(stored));
    std::memcpy(out, stored, scalar_size(type));
    return KorvanErrorNone;
}
