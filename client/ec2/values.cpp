/*
 * Turns the text of answer elements into numbers, enum values, addresses and times; a text that
 * cannot be read gives a fallback value, or false for an address. The tables pair the words of the
 * service with the program's values, and ec2_value_of searches them entry by entry. The readers
 * trim their input through ec2_trimmed first, and ec2_address uses wholeNumber for the octets as
 * well as the prefix length. Nothing is kept between calls.
 */
#include "ec2/values.h"

#include "net/time_utc.h"

#include <charconv>
#include <string>

const Ec2Name kImageStates[2] = {{"available", KorvanImageAvailable},
                                 {"deregistered", KorvanImageDeregistered}};
const Ec2Name kArchitectures[2] = {{"i386", KorvanArchitectureI386},
                                   {"x86_64", KorvanArchitectureX86_64}};
const Ec2Name kImageKinds[3] = {
    {"machine", KorvanImageMachine}, {"kernel", KorvanImageKernel}, {"ramdisk", KorvanImageRamdisk}};
const Ec2Name kInstanceStates[4] = {{"pending", KorvanInstancePending},
                                    {"running", KorvanInstanceRunning},
                                    {"shutting-down", KorvanInstanceShuttingDown},
                                    {"terminated", KorvanInstanceTerminated}};
const Ec2Name kProtocols[3] = {
    {"tcp", KorvanIPProtocolTcp}, {"udp", KorvanIPProtocolUdp}, {"icmp", KorvanIPProtocolIcmp}};
const Ec2Name kVolumeStates[3] = {{"available", KorvanVolumeAvailable},
                                  {"in-use", KorvanVolumeInUse},
                                  {"deleting", KorvanVolumeDeleting}};
const Ec2Name kAttachmentStates[4] = {{"attaching", KorvanAttachmentAttaching},
                                      {"attached", KorvanAttachmentAttached},
                                      {"busy", KorvanAttachmentBusy},
                                      {"detaching", KorvanAttachmentDetaching}};
const Ec2Name kSnapshotStates[2] = {{"pending", KorvanSnapshotPending},
                                    {"completed", KorvanSnapshotCompleted}};

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number of at most max that takes up the whole text.
bool wholeNumber(std::string_view text, unsigned max, unsigned* out) {
    // Three characters are enough for the limits in use, 255 and 32, so "0255" is refused although
    // its value would fit.
    if (text.empty() || text.size() > 3)
        return false;
    unsigned value = 0;
    auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so next must have reached the end:
    // "12x" reads as 12 but is refused. For an unsigned value it takes no sign either, so "-5"
    // fails.
    if (error != std::errc() || next != text.data() + text.size() || value > max)
        return false;
    *out = value;
    return true;
}

} // namespace

std::string_view ec2_trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int ec2_value_of(std::string_view text, const Ec2Name* names, std::size_t count, int other) {
    text = ec2_trimmed(text);
    for (std::size_t i = 0; i < count; ++i) {
        // The comparison is case-sensitive: "Running" does not match "running" and gives other.
        if (text == names[i].name)
            return names[i].value;
    }
    return other;
}

int ec2_number(std::string_view text) {
    text = ec2_trimmed(text);
    // from_chars accepts a minus sign but no plus sign, so a leading plus has to go first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)next;
    // Missing digits and a number too large for an int both set error, so the caller cannot tell
    // either from a real 0.
    return error == std::errc() ? value : 0;
}

bool ec2_address(std::string_view text, bool range, Ec2Address* out) {
    text = ec2_trimmed(text);
    Ec2Address address{};
    address[4] = KORVAN_PLAIN_ADDRESS;
    if (range) {
        const size_t slash = text.find('/');
        unsigned prefix = 0;
        if (slash == std::string_view::npos || !wholeNumber(text.substr(slash + 1), 32, &prefix))
            return false;
        address[4] = static_cast<unsigned char>(prefix);
        text = text.substr(0, slash);
    }
    for (int i = 0; i < 4; ++i) {
        // The last octet takes all the text that is left, so the "4.5" at the end of "1.2.3.4.5"
        // fails in wholeNumber.
        const size_t dot = i < 3 ? text.find('.') : text.size();
        unsigned octet = 0;
        if (dot == std::string_view::npos || !wholeNumber(text.substr(0, dot), 255, &octet))
            return false;
        address[i] = static_cast<unsigned char>(octet);
        text = i < 3 ? text.substr(dot + 1) : std::string_view();
    }
    *out = address;
    return true;
}

korvan_time_t ec2_time(std::string_view text) {
    korvan_time_t time = 0;
    // The result is not looked at: 0 for an unreadable stamp relies on the parser leaving time as
    // it was.
    time_stamp_parse(ec2_trimmed(text), &time);
    return time;
}
