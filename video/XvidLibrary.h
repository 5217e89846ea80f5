#pragma once

// The xvid library keeps process-wide tables and function pointers that its global
// initialisation writes. Decoders and the test-media encoders may start on different
// threads, so every user goes through this one guarded initialisation.
[[nodiscard]] bool XvidGlobalInit();

// Owns one xvid decoder instance; destroys it when replaced or destroyed.
class XvidDecoderHandle {
public:
    XvidDecoderHandle() = default;
    ~XvidDecoderHandle() { Reset(); }
    XvidDecoderHandle(XvidDecoderHandle&& other) noexcept : m_hDecoder(other.m_hDecoder)
    {
        other.m_hDecoder = nullptr;
    }
    XvidDecoderHandle& operator=(XvidDecoderHandle&& other) noexcept;
    XvidDecoderHandle(const XvidDecoderHandle&) = delete;
    XvidDecoderHandle& operator=(const XvidDecoderHandle&) = delete;

    // A fresh instance that takes its picture size from the stream's VOL header.
    [[nodiscard]] bool Create();
    void Reset();
    [[nodiscard]] void* Get() const { return m_hDecoder; }

private:
    void* m_hDecoder = nullptr;
};
