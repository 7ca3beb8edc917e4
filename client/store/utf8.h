// Cutting UTF-8 text to a byte budget without splitting a character.
#ifndef KORVAN_STORE_UTF8_H
#define KORVAN_STORE_UTF8_H

#include <cstddef>
#include <string>

// Shortens text to at most maxBytes bytes. When the cut would fall inside a
// multi-byte sequence, the whole character is dropped. Text that is not valid
// UTF-8 is cut at maxBytes once no lead byte is found within three bytes.
inline void utf8_truncate(std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return;
    }
    auto isContinuation = [&text](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t cut = maxBytes;
    // text[cut] is the first byte dropped; a continuation byte there means its
    // character began before the cut.
    for (int step = 0; step < 3 && cut > 0 && isContinuation(cut); ++step) {
        --cut;
    }
    if (isContinuation(cut)) {
        cut = maxBytes;
    }
    text.resize(cut);
}

#endif
