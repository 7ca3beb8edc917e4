// Name/value pairs for request headers and query parameters: a singly
// linked list to which pairs are added in front, so it runs from the pair
// added last to the pair added first.
#ifndef KORVAN_NET_PARAMS_H
#define KORVAN_NET_PARAMS_H

struct KorvanParam {
    char* name;  // owned copy
    char* value; // owned copy
    KorvanParam* next;
};

// Puts a node with copies of name and value (null counts as "") in front of
// *head. Returns 0, or KorvanRequestErrorNoMemory with the list unchanged.
int param_list_prepend(KorvanParam** head, const char* name, const char* value);

// Frees every node with its strings; null is fine.
void param_list_free(KorvanParam* head);

#endif
