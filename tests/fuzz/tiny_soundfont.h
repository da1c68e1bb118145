#pragma once
// The smallest useful SoundFont 2 file: one looped sine sample, one instrument, one preset
// (bank 0, program 0). It loads in microseconds, so that the media fuzzer reaches playback
// on every input instead of waiting for a 150 MB General MIDI SoundFont.

#include <cmath>
#include <cstdint>
#include <string>

namespace tunnix::fuzz {

namespace sf2 {

inline void u16(std::string& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
inline void u32(std::string& b, uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
}
inline void name20(std::string& b, const char* n) {
    std::string s(n);
    s.resize(20, '\0');
    b += s;
}
inline std::string chunk(const char* id, const std::string& body) {
    std::string c(id, 4);
    u32(c, uint32_t(body.size()));
    c += body;
    if (body.size() % 2) c += '\0';
    return c;
}
inline std::string list(const char* type, const std::string& body) { return chunk("LIST", std::string(type, 4) + body); }

}  // namespace sf2

inline std::string tiny_soundfont() {
    using namespace sf2;
    constexpr uint32_t kSamples = 256;

    std::string ifil;
    u16(ifil, 2);
    u16(ifil, 1);
    const std::string info = chunk("ifil", ifil) + chunk("isng", std::string("EMU8000\0", 8)) +
                             chunk("INAM", std::string("tiny\0\0", 6));

    std::string smpl;
    for (uint32_t i = 0; i < kSamples; ++i)
        u16(smpl, uint16_t(int16_t(8000 * std::sin(2 * 3.14159265358979 * double(i) / 64.0))));
    for (int i = 0; i < 46; ++i) u16(smpl, 0);  // the zero samples that must follow a sample
    const std::string sdta = chunk("smpl", smpl);

    std::string phdr;
    name20(phdr, "tone");
    u16(phdr, 0);  // preset
    u16(phdr, 0);  // bank
    u16(phdr, 0);  // first bag
    u32(phdr, 0);
    u32(phdr, 0);
    u32(phdr, 0);
    name20(phdr, "EOP");
    u16(phdr, 0);
    u16(phdr, 0);
    u16(phdr, 1);
    u32(phdr, 0);
    u32(phdr, 0);
    u32(phdr, 0);

    std::string pbag;
    u16(pbag, 0), u16(pbag, 0);
    u16(pbag, 1), u16(pbag, 0);
    const std::string pmod(10, '\0');
    std::string pgen;
    u16(pgen, 41), u16(pgen, 0);  // instrument 0
    u16(pgen, 0), u16(pgen, 0);

    std::string inst;
    name20(inst, "sine");
    u16(inst, 0);
    name20(inst, "EOI");
    u16(inst, 1);
    std::string ibag;
    u16(ibag, 0), u16(ibag, 0);
    u16(ibag, 2), u16(ibag, 0);
    const std::string imod(10, '\0');
    std::string igen;
    u16(igen, 54), u16(igen, 1);  // sample modes: loop
    u16(igen, 53), u16(igen, 0);  // sample 0
    u16(igen, 0), u16(igen, 0);

    std::string shdr;
    name20(shdr, "sine");
    u32(shdr, 0);
    u32(shdr, kSamples);
    u32(shdr, 64);
    u32(shdr, 192);
    u32(shdr, 22050);
    shdr += char(60);  // original pitch
    shdr += char(0);
    u16(shdr, 0);
    u16(shdr, 1);  // mono
    name20(shdr, "EOS");
    shdr += std::string(26, '\0');

    const std::string pdta = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) + chunk("pgen", pgen) +
                             chunk("inst", inst) + chunk("ibag", ibag) + chunk("imod", imod) + chunk("igen", igen) +
                             chunk("shdr", shdr);
    return chunk("RIFF", std::string("sfbk", 4) + list("INFO", info) + list("sdta", sdta) + list("pdta", pdta));
}

}  // namespace tunnix::fuzz
