// Mono Ogg-Vorbis encoding of 16-bit PCM with libvorbisenc, for compressed XM samples.
#include <vorbis/vorbisenc.h>

#include <cstring>

#include "XmWriter/xmWriter.h"

namespace {

// A fixed serial number keeps the written module byte-identical from run to run.
constexpr int kStreamSerial = 0x6d656164;  // "mead"

// An Ogg page is its header bytes followed by its body, so appending pages in order yields the
// stream byte by byte.
void appendPage(const ogg_page& page, std::vector<uint8_t>& out) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

bool encodeVorbisMono(const std::vector<int16_t>& pcm, int32_t rate, float quality, std::vector<uint8_t>& out) {
    return encodeVorbis(pcm, 1, rate, quality, out);
}

// out is emptied first, so a false return leaves it empty. The samples must split evenly into
// frames: 5 values for 2 channels are refused. Once the encoder is set up, the result is true.
bool encodeVorbis(const std::vector<int16_t>& interleaved, int channels, int32_t rate, float quality,
                  std::vector<uint8_t>& out) {
    out.clear();
    if (channels < 1 || interleaved.size() % size_t(channels) != 0) return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kStreamSerial);

    ogg_packet identification, commentPacket, codebooks;
    // Vorbis requires its three header packets first, in this order.
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // The audio starts on a fresh page, as decoders expect.
    while (ogg_stream_flush(&stream, &page) != 0) appendPage(page, out);

    constexpr size_t kChunk = 1024;
    const size_t frames = interleaved.size() / size_t(channels);
    size_t fed = 0;
    bool endOfStream = false;
    while (!endOfStream) {
        // Feeds at most 1024 frames per pass. A pass with none left marks the end of input
        // instead; with empty input, that is the very first pass.
        size_t count = frames - fed < kChunk ? frames - fed : kChunk;
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0);  // marks the end of the input
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(interleaved[(fed + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(count));
            fed += count;
        }
        // Each finished block is analysed and passed through the bitrate manager, and every packet
        // that comes out enters the stream; pageout yields only complete pages.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(page, out);
                    if (ogg_page_eos(&page)) endOfStream = true;
                }
            }
        }
        // After the end of input, flush forces out any page still partly filled, and the loop ends
        // here whether or not an end-of-stream page was seen.
        if (count == 0 && !endOfStream) {
            while (ogg_stream_flush(&stream, &page) != 0) {
                appendPage(page, out);
                if (ogg_page_eos(&page)) endOfStream = true;
            }
            endOfStream = true;
        }
    }

    // Releases the encoder's state in the reverse of the order it was set up.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}
