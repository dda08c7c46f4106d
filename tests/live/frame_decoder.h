// frame_decoder.h - decodes the frames a live stream delivered with
// libavcodec, as a player of the core's recordings would: a key frame must
// decode on its own, dependent frames after it.
#ifndef CORVANE_TESTS_LIVE_FRAME_DECODER_H
#define CORVANE_TESTS_LIVE_FRAME_DECODER_H

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane_test {

class FrameDecoder {
public:
    // codec: AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4 or AV_CODEC_ID_MJPEG.
    explicit FrameDecoder(AVCodecID codec) {
        av_log_set_level(AV_LOG_QUIET);
        const AVCodec* decoder = avcodec_find_decoder(codec);
        if (decoder == nullptr) return;
        context_ = avcodec_alloc_context3(decoder);
        context_->thread_count = 1;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(context_, decoder, nullptr) < 0) avcodec_free_context(&context_);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~FrameDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    bool Ready() const { return context_ != nullptr; }

    // Decodes one frame's bytes; true when a picture of width x height came
    // out of them without a decoding error.
    bool Decode(const std::string& bytes, int width, int height) {
        return Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), width,
                      height);
    }
    bool Decode(const std::uint8_t* data, std::size_t size, int width, int height) {
        if (context_ == nullptr) return false;
        std::vector<std::uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(data, data + size, padded.begin());
        packet_->data = padded.data();
        packet_->size = static_cast<int>(size);
        context_->err_recognition = AV_EF_EXPLODE;
        if (avcodec_send_packet(context_, packet_) < 0) return false;
        bool got = false;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            got = got || (frame_->width == width && frame_->height == height &&
                          (frame_->decode_error_flags == 0));
            av_frame_unref(frame_);
        }
        return got;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_LIVE_FRAME_DECODER_H
