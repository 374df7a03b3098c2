// What an MP4 sample description says of its codec: the Matroska codec id and private
// data it becomes (the configuration box as stored: avcC, hvcC, av1C, the decoder
// config of esds; an OpusHead made from dOps; the FLAC header from dfLa), the stream's
// parameters, and for a codec without a Matroska form the reason it is not offered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Mp4Track;

// Fills the track's codec fields from one sample entry (its payload after the box header).
void DescribeSampleEntry(Mp4Track& t, uint32_t format, const uint8_t* p, size_t n);
// MPEG audio in a track: the layer from the first frame's header ("A_MPEG/L3"); nothing
// changes when the bytes are no MPEG audio header.
void DescribeMpegAudioFrame(Mp4Track& t, const uint8_t* p, size_t n);
// The decoder specific info of an esds payload (after version and flags) and its object
// type; false when the descriptors do not hold one.
bool ParseEsds(const uint8_t* p, size_t n, int* objectType, std::vector<uint8_t>* config);
// An OpusHead from a dOps payload; empty when the payload is too short.
std::vector<uint8_t> OpusHeadOfDops(const uint8_t* p, size_t n, int* preSkip);
