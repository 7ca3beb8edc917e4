// The attribute catalogue: every attribute number has one value type in
// every table.
#ifndef KORVAN_STORE_ATTRIBUTES_H
#define KORVAN_STORE_ATTRIBUTES_H

inline bool attribute_in_range(int attribute) {
    return attribute >= 1 && attribute <= 63;
}

inline bool table_in_range(int table) {
    return table >= 0 && table <= 12;
}

// The KorvanValueType of the attribute; KorvanTypeNone for numbers that are
// not used (6 to 10) or out of range.
int attribute_type(int attribute);

#endif
