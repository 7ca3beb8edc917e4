// How the compute answer parser reads the text of a leaf element, once the
// element has ended and its text is whole. Surrounding blanks and line
// breaks are ignored by every reading but that of plain strings.
#ifndef KORVAN_EC2_VALUES_H
#define KORVAN_EC2_VALUES_H

#include "ec2/records.h"

#include <cstddef>
#include <string_view>

struct Ec2Name {
    const char* name;
    int value;
};

// The text without the blanks and line breaks around it.
std::string_view ec2_trimmed(std::string_view text);

// The value of the name the trimmed text equals exactly, or other.
int ec2_value_of(std::string_view text, const Ec2Name* names, std::size_t count, int other);
template <std::size_t N>
int ec2_value_of(std::string_view text, const Ec2Name (&names)[N], int other) {
    return ec2_value_of(text, names, N, other);
}

// A decimal integer (optional sign) at the start of the text, read up to
// the first other character: "80%" is 80, "-1" is -1. 0 without digits and
// when the number does not fit an int.
int ec2_number(std::string_view text);

// "a.b.c.d" (each 0 to 255) into the first four bytes, the prefix length
// KORVAN_PLAIN_ADDRESS; with range set, "a.b.c.d/p" (p 0 to 32) with p as the
// prefix length. False for any other text (nothing is written then).
bool ec2_address(std::string_view text, bool range, Ec2Address* out);

// A time stamp "2008-05-07T12:51:50.000Z" as UTC; 0 when it cannot be read.
korvan_time_t ec2_time(std::string_view text);

// The value sets of the answers.
extern const Ec2Name kImageStates[2];
extern const Ec2Name kArchitectures[2];
extern const Ec2Name kImageKinds[3];
extern const Ec2Name kInstanceStates[4];
extern const Ec2Name kProtocols[3];
extern const Ec2Name kVolumeStates[3];
extern const Ec2Name kAttachmentStates[4];
extern const Ec2Name kSnapshotStates[2];

#endif
