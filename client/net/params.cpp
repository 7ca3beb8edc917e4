/*
 * Builds and releases a linked list whose nodes and strings all come from the C heap, so free
 * releases each part.
 */
#include "net/params.h"

#include "korvan.h"

#include <cstdlib>
#include <cstring>

namespace {

char* copyText(const char* text) {
    return strdup(text != nullptr ? text : "");
}

} // namespace

int param_list_prepend(KorvanParam** head, const char* name, const char* value) {
    auto* node = static_cast<KorvanParam*>(std::malloc(sizeof(KorvanParam)));
    if (node == nullptr)
        return KorvanRequestErrorNoMemory;
    node->name = copyText(name);
    node->value = copyText(value);
    // One check covers both copies: free accepts null, so whichever copy succeeded is released,
    // and *head is still untouched.
    if (node->name == nullptr || node->value == nullptr) {
        std::free(node->name);
        std::free(node->value);
        std::free(node);
        return KorvanRequestErrorNoMemory;
    }
    node->next = *head;
    *head = node;
    return KorvanRequestErrorNone;
}

void param_list_free(KorvanParam* head) {
    while (head != nullptr) {
        // Read before the node is freed.
        KorvanParam* next = head->next;
        std::free(head->name);
        std::free(head->value);
        std::free(head);
        head = next;
    }
}
