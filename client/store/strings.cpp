/*
 * Copies, grows, splits and compares C strings and null-terminated lists of them. Copies and grown
 * buffers are heap blocks the caller must free, while splitting cuts the caller's own text in
 * place.
 */
#include "store/strings.h"

#include "korvan.h"

#include <cstdlib>
#include <cstring>

int string_copy(char** out, const char* string) {
    *out = nullptr;
    if (!string)
        return KorvanErrorNone;
    *out = strdup(string);
    return *out ? KorvanErrorNone : KorvanErrorNoMemory;
}

int string_append(char** buffer, const char* string) {
    size_t old = *buffer ? std::strlen(*buffer) : 0;
    size_t add = string ? std::strlen(string) : 0;
    // A null buffer makes realloc allocate afresh, so even a null string yields an empty text.
    // string must not point into *buffer, which may move here.
    auto* grown = static_cast<char*>(std::realloc(*buffer, old + add + 1));
    if (!grown) {
        // A failed realloc leaves the old block allocated.
        std::free(*buffer);
        *buffer = nullptr;
        return KorvanErrorNoMemory;
    }
    std::memcpy(grown + old, string ? string : "", add);
    grown[old + add] = '\0';
    *buffer = grown;
    return KorvanErrorNone;
}

char* string_next_token(char** cursor, const char* separator) {
    char* token = *cursor;
    if (!token)
        return nullptr;
    // With "," the text "a,,b" gives "a", "" and "b"; "a," gives "a" and then "", because the
    // cursor stops on the final NUL before it becomes null.
    char* found = (separator && *separator) ? std::strstr(token, separator) : nullptr;
    if (found) {
        *found = '\0';
        *cursor = found + std::strlen(separator);
    } else {
        *cursor = nullptr;
    }
    return token;
}

int string_list_copy(char*** out, const char* const* list) {
    *out = nullptr;
    if (!list)
        return KorvanErrorNone;
    size_t n = 0;
    while (list[n])
        ++n;
    // Zeroed entries keep the list terminated at every step, so string_list_free can undo a copy
    // that fails halfway.
    auto** copy = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
    if (!copy)
        return KorvanErrorNoMemory;
    for (size_t i = 0; i < n; ++i) {
        if (string_copy(&copy[i], list[i]) != KorvanErrorNone) {
            string_list_free(copy);
            return KorvanErrorNoMemory;
        }
    }
    *out = copy;
    return KorvanErrorNone;
}

void string_list_free(char** list) {
    if (!list)
        return;
    for (char** s = list; *s; ++s)
        std::free(*s);
    std::free(list);
}

int string_list_compare(const char* const* a, const char* const* b) {
    if (!a || !b)
        return a == b ? KorvanErrorNone : KorvanErrorValuesDiffer;
    size_t i = 0;
    for (; a[i] && b[i]; ++i) {
        if (std::strcmp(a[i], b[i]) != 0)
            return KorvanErrorValuesDiffer;
    }
    // Lists are equal only if both ended together; a shorter one that matches so far still
    // differs.
    return (a[i] || b[i]) ? KorvanErrorValuesDiffer : KorvanErrorNone;
}
