#pragma once

// What the camera hub asks of an upstream: one camera's live pictures. The relay's own is a
// live session of core/ behind a sink of the relay's (LiveCameraSource); tests use fakes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvela::bridge {

// Where a source puts its pictures: the shown picture as bottom-up BGR rows of `stride`
// bytes (the display image). Called from the source's own thread, one picture at a time.
class PictureTarget {
public:
    PictureTarget() = default;
    virtual ~PictureTarget() = default;
    PictureTarget(const PictureTarget&) = delete;
    PictureTarget& operator=(const PictureTarget&) = delete;
    virtual void OnPicture(const uint8_t* bits, size_t stride, int width, int height) = 0;
};

struct SourceOutcome {
    enum class Kind {
        Streaming,  // pictures come until Stop or a drop
        Failed,     // the device could not be reached or broke off: retried with backoff
        Refused,    // the login was refused (name or password, too many users): retried slowly
        NoCamera,   // the device has no such camera
    };
    Kind m_Kind = Kind::Failed;
    std::string m_szMessage;  // what the viewer would show; never a password
    std::vector<std::string> m_CameraNames;  // the device's cameras, when it told them
};

class CameraSource {
public:
    CameraSource() = default;
    virtual ~CameraSource() = default;
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    // Connects and starts the stream, pictures into `target` until Stop. Bounded by the
    // connect time-out. After anything but Streaming, only Stop may follow.
    [[nodiscard]] virtual SourceOutcome Start(PictureTarget& target) = 0;
    // False once the stream has ended by itself, with the reason in `message`. Any thread.
    // While it runs, `message` is what the viewer shows over the stream now ("Video Lost"),
    // or empty.
    [[nodiscard]] virtual bool Running(std::string& message) = 0;
    // Stops the stream and logs out: no picture arrives after it returns. Safe to repeat.
    virtual void Stop() = 0;
};

// Makes the source of camera `camera` (0-based entry) of device `device` (its index in the
// hub's list); null when it cannot be made.
using SourceFactory = std::function<std::unique_ptr<CameraSource>(int device, int camera)>;

}  // namespace orvela::bridge
