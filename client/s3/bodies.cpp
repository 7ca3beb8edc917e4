/*
 * Builds each XML body as a libxml2 tree and dumps it into one buffer for the caller. Caller texts
 * are checked before a tree is started, so after that a failed step means memory ran out. Tree
 * steps report failure as a null node and child() passes a null parent on, which lets a builder
 * chain them and judge the result once, through the built flag given to serialise(). A local
 * Document owns the tree and frees it on every return path; the dumped buffer outlives it.
 */
#include "s3/bodies.h"

#include "s3/names.h"

#include <libxml/tree.h>

#include <memory>

namespace {

// Frees the whole tree under the document, so the raw xmlNode and xmlNs pointers passed around
// here are borrowed and must not be used once the Document is gone.
struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text != nullptr ? text : "");
}

// A document whose root is in the storage namespace (the default one).
xmlNode* newRoot(Document& doc, const char* name) {
    doc.reset(xmlNewDoc(xml("1.0")));
    if (!doc)
        return nullptr;
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, xml(name), nullptr);
    if (root == nullptr)
        return nullptr;
    // From here the document owns the root, so the failure return below leaks nothing.
    xmlDocSetRootElement(doc.get(), root);
    xmlNs* ns = xmlNewNs(root, xml(kS3Namespace), nullptr);
    if (ns == nullptr)
        return nullptr;
    // xmlNewNs only declares the namespace on the root. Without this call the root would not
    // belong to it, and neither would the children, which take their parent's namespace.
    xmlSetNs(root, ns);
    return root;
}

// Whether XML 1.0 can hold the text: valid UTF-8 of characters other than
// the controls (tab, line feed and carriage return aside), U+FFFE and
// U+FFFF. libxml2 would otherwise write an empty element.
bool writable(const char* text) {
    // Null passes because child() then makes an element without text.
    if (text == nullptr)
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned c = *p;
        // The lead byte tells how many continuation bytes follow. A stray continuation byte (0x80
        // to 0xBF) or a byte from 0xF8 up matches no pattern and gives -1.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
                                 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0)
            return false;
        // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
        // For E2 82 AC, extra is 2 and code starts as 2, becomes 0x82, then 0x20AC.
        unsigned code = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            // The terminating zero is not a continuation byte, so a text cut off inside a sequence
            // fails here before anything past its end is read.
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Smallest code that needs each length, indexed by extra. It refuses overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        static const unsigned kSmallest[] = {0, 0x80, 0x800, 0x10000};
        const bool control = code < 0x20 && code != 0x9 && code != 0xA && code != 0xD;
        if (code < kSmallest[extra] || control || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

bool ownerWritable(const KorvanACPOwner* owner) {
    return owner == nullptr || (writable(owner->id) && writable(owner->displayName));
}

// Children inherit their parent's namespace; the text is escaped.
xmlNode* child(xmlNode* parent, const char* name, const char* text = nullptr) {
    if (parent == nullptr)
        return nullptr;
    if (text == nullptr)
        return xmlNewChild(parent, nullptr, xml(name), nullptr);
    // Unlike xmlNewChild, which reads entity references in its content, this call takes the text
    // literally, so "a&b" is written as "a&amp;b".
    return xmlNewTextChild(parent, nullptr, xml(name), xml(text));
}

int serialise(const Document& doc, bool built, char** body, size_t* length) {
    *body = nullptr;
    *length = 0;
    if (!built)
        return KorvanRequestErrorNoMemory;
    xmlChar* memory = nullptr;
    int size = 0;
    // The buffer is libxml2's own allocation, separate from the tree, so it stays valid after the
    // Document is destroyed.
    xmlDocDumpMemory(doc.get(), &memory, &size);
    if (memory == nullptr || size <= 0) {
        xmlFree(memory);
        return KorvanRequestErrorNoMemory;
    }
    *body = reinterpret_cast<char*>(memory);
    *length = static_cast<size_t>(size);
    return KorvanRequestErrorNone;
}

bool addGrantee(xmlNode* grant, xmlNs* xsi, const KorvanGrant& g) {
    xmlNode* grantee = child(grant, "Grantee");
    if (grantee == nullptr)
        return false;
    if (g.granteeType == KorvanGranteeUser) {
        const KorvanACPOwner* user = g.grantee;
        // The && chain fixes the order of attribute, ID and DisplayName and stops at the first
        // failed allocation. xsi must already be declared on an ancestor of the grantee for the
        // prefix to resolve.
        return xmlNewNsProp(grantee, xsi, xml("type"), xml("CanonicalUser")) != nullptr &&
               child(grantee, "ID", user != nullptr ? user->id : "") != nullptr &&
               child(grantee, "DisplayName", user != nullptr ? user->displayName : "") != nullptr;
    }
    const char* uri = s3_group_uri(g.granteeType);
    if (uri == nullptr)
        return true;
    return xmlNewNsProp(grantee, xsi, xml("type"), xml("Group")) != nullptr &&
           child(grantee, "URI", uri) != nullptr;
}

bool addGrant(xmlNode* list, xmlNs* xsi, const KorvanGrant& g) {
    xmlNode* grant = child(list, "Grant");
    if (grant == nullptr || !addGrantee(grant, xsi, g))
        return false;
    const char* word = s3_permission_word(g.permission);
    return word == nullptr || child(grant, "Permission", word) != nullptr;
}

} // namespace

int s3_body_create_bucket(int europe, char** body, size_t* length) {
    *body = nullptr;
    *length = 0;
    if (!europe)
        return KorvanRequestErrorNone;
    Document doc;
    xmlNode* root = newRoot(doc, "CreateBucketConfiguration");
    // A null root makes child() return null, so this one test covers both newRoot() and the
    // element.
    return serialise(doc, child(root, "LocationConstraint", "EU") != nullptr, body, length);
}

int s3_body_access_control_policy(const KorvanACPOwner* owner, const KorvanGrant* grants,
                                  size_t count, char** body, size_t* length) {
    *body = nullptr;
    *length = 0;
    bool texts = ownerWritable(owner);
    // Stops at the first text that cannot be written. Only user grants are checked, because
    // addGrantee() writes no caller text for the other types.
    for (size_t i = 0; texts && i < count; ++i)
        texts = grants[i].granteeType != KorvanGranteeUser || ownerWritable(grants[i].grantee);
    if (!texts)
        return KorvanRequestErrorTextInvalid;
    Document doc;
    xmlNode* root = newRoot(doc, "AccessControlPolicy");
    // Declared once on the root, so that the xsi:type attribute of every Grantee below can refer
    // to it.
    xmlNs* xsi = root != nullptr ? xmlNewNs(root, xml(kXmlSchemaInstanceNamespace), xml("xsi"))
                                 : nullptr;
    xmlNode* ownerNode = child(root, "Owner");
    bool built = xsi != nullptr &&
                 child(ownerNode, "ID", owner != nullptr ? owner->id : "") != nullptr &&
                 child(ownerNode, "DisplayName", owner != nullptr ? owner->displayName : "") !=
                     nullptr;
    xmlNode* list = child(root, "AccessControlList");
    built = built && list != nullptr;
    // The first failed grant ends the loop, and serialise() then returns an error instead of
    // dumping a partial list.
    for (size_t i = 0; built && i < count; ++i)
        built = addGrant(list, xsi, grants[i]);
    return serialise(doc, built, body, length);
}

int s3_body_logging_status(const KorvanLoggingTarget* target, char** body, size_t* length) {
    *body = nullptr;
    *length = 0;
    if (target != nullptr && (!writable(target->targetBucket) || !writable(target->targetPrefix)))
        return KorvanRequestErrorTextInvalid;
    Document doc;
    xmlNode* root = newRoot(doc, "BucketLoggingStatus");
    bool built = root != nullptr;
    if (built && target != nullptr) {
        xmlNode* enabled = child(root, "LoggingEnabled");
        // If LoggingEnabled could not be made, enabled is null and so are its children, which
        // turns built false.
        built = child(enabled, "TargetBucket", target->targetBucket) != nullptr &&
                child(enabled, "TargetPrefix", target->targetPrefix) != nullptr;
    }
    return serialise(doc, built, body, length);
}
