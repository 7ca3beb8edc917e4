// How each KorvanValueType is held in a record slot, and the generic
// operations the typed access families are built on.
//
// A "source" is how a value is passed in: a pointer to the scalar (ref,
// time, int, uint, double, pointer), the string itself (may be null), the
// 5- or 256-byte buffer (address, blob) or the null-terminated list (may
// be null). A slot owns a separately allocated copy; a string or list slot
// may be tagged with its type and hold null.
#ifndef KORVAN_STORE_VALUE_H
#define KORVAN_STORE_VALUE_H

// The stored copy of a source; null for a null string or list.
int value_clone(int type, const void* source, void** stored);
void value_free(int type, void* stored);
// 0 equal, KorvanErrorValuesDiffer, or KorvanErrorItemNotFound when a
// scalar slot has no value. Strings and lists: two nulls are equal.
int value_compare(int type, const void* stored, const void* source);
// Writes the stored value to out (pointer to the scalar, char**, char***,
// or the caller's buffer); strings and lists become fresh copies.
int value_read(int type, const void* stored, void* out);

#endif
