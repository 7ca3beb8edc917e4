// The compute answer parser: one SAX state machine over the answers of the
// compute service (API "2008-05-05", and the newer documents of the same
// actions, whose extra elements are skipped with their subtrees). It builds
// one record per answer item while the body streams in and hands each to
// its slot of the request's handler table (records.h) when the item's
// element ends; an error document ("Response" / "Errors" / "Error") becomes
// one message number per Error through slot 36.
//
// A leaf's text is gathered whole, also across the text of child elements
// inside it (the kernel attribute's "value"), and read once, at the end of
// the leaf's own element: a text split into pieces by the transfer or by
// character references reads exactly as if it had come in one piece.
#ifndef KORVAN_EC2_PARSER_H
#define KORVAN_EC2_PARSER_H

#include "ec2/records.h"
#include "ec2/wiped_string.h"

#include <optional>
#include <string>

// The document being read and the item under construction.
struct Ec2ParserState {
    ~Ec2ParserState() {
        wipe_string(text);
        wipe_string(keyMaterial);
    }

    WipedString text;  // of the current leaf
    int leafDepth = 0; // the stack depth at which the current leaf began
    std::string documentElement;

    std::string single; // slots 10, 12, 14, 15, 16, 20
    KorvanImageInfo image;
    KorvanReservationInfo reservation;
    std::string groupId, groupName; // of one group of a reservation
    KorvanInstanceStateChange stateChange;
    std::string consoleInstanceId;
    korvan_time_t consoleTime = 0;
    std::string consoleOutput; // Base64 until the answer ends
    std::string keyName, keyFingerprint;
    WipedString keyMaterial;
    std::string virtualName, deviceName;
    KorvanSecurityGroupInfo group;
    KorvanAddressInfo address;
    KorvanZoneInfo zone;
    KorvanVolumeInfo volume;
    KorvanSnapshotInfo snapshot;
    std::optional<std::string> errorCode;
};

// The libxml2 SAX1 callbacks; ctx is the KorvanRequest, whose item is the
// exchange (ec2_exchange_init sets it up).
void ec2_start_element(void* request, const unsigned char* name, const unsigned char** attributes);
void ec2_end_element(void* request, const unsigned char* name);
void ec2_characters(void* request, const unsigned char* text, int length);

struct SaxTransitionTable;
// The (state, element) transitions of the parser and the lookup it makes
// with them (net/sax_transitions.h).
SaxTransitionTable ec2_transitions();

#endif
