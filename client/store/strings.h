// Small C-string helpers shared by the library. Strings are malloc'ed so
// that the host frees them with free().
#ifndef KORVAN_STORE_STRINGS_H
#define KORVAN_STORE_STRINGS_H

// A fresh copy, or null for a null string. KorvanErrorNoMemory on failure.
int string_copy(char** out, const char* string);
// Appends to a growing heap buffer, created when *buffer is null. On failure
// the buffer is freed, set to null and KorvanErrorNoMemory returned.
int string_append(char** buffer, const char* string);
// Returns the text from *cursor up to the next separator, which is
// overwritten with a NUL; the cursor moves past it, or becomes null when the
// separator does not occur (the rest is the last token). An empty separator
// makes the whole rest one token. A null cursor returns null.
char* string_next_token(char** cursor, const char* separator);

// Deep copy of a null-terminated list (null stays null).
int string_list_copy(char*** out, const char* const* list);
void string_list_free(char** list);
// 0 when both hold the same strings in the same order (both null included),
// KorvanErrorValuesDiffer otherwise.
int string_list_compare(const char* const* a, const char* const* b);

#endif
