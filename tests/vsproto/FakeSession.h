/*
 * Stands in for the live view in tests by storing what the protocol code hands over. Connection
 * texts go out through ConnectText; notices, cameras, dome records, picture sizes and frames come
 * back through the other overrides. Notices, sizes and frames are kept under one mutex, so a test
 * can poll them through the counting methods while reader threads are still running.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "protocol/videoserver/VsSession.h"

namespace orvela::test {

// A VsSession that records what the protocol asks of the live view.
class FakeSession : public VsSession {
public:
    const char16_t* ConnectText(VsText which) const override
    {
        switch (which) {
        case VsText::Host: return m_Host.c_str();
        case VsText::Port: return m_Port.c_str();
        case VsText::User: return m_User.c_str();
        default: return m_Password.c_str();
        }
    }
    void OnVsNotice(VsNotice message) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back(message);
    }
    void AddCamera(const char16_t* name) override { m_Cameras.emplace_back(name); }
    void SelectCameraEntry(int index) override { m_nSelectedEntry = index; }
    void OnDomeInfo(const SrvDome& current, const SrvDome&) override
    {
        m_DomeCalls.push_back(current);
    }
    int SetupLivePicture(int width, int height) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Packs both sizes into one number that tests can compare, such as 176 x 144 to 176144;
        // the height has to stay below 1000 to remain readable.
        m_Setups.push_back(width * 1000 + height);
        return 0;
    }
    void ShowLiveFrame(uint8_t* payload, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        uint32_t sum = 0;
        // The multiplier makes the sum depend on byte order: 1, 2 gives 33 while 2, 1 gives 63.
        // Overflow simply wraps, as the type is unsigned.
        for (uint32_t i = 0; i < length; ++i) sum = sum * 31 + payload[i];
        m_Shown.push_back({length, length ? payload[0] : uint8_t(0), sum});
    }

    int Count(VsNotice message)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        int n = 0;
        for (VsNotice m : m_Messages) n += m == message;
        return n;
    }
    size_t ShownCount()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Shown.size();
    }
    std::vector<int> Setups()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Setups;
    }
    size_t MessageCount()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Messages.size();
    }

    struct Shown {
        uint32_t m_nLength;
        uint8_t m_nFirst;
        uint32_t m_nSum;  // of the payload's bytes in order
    };

    std::u16string m_Host = u"127.0.0.1";
    std::u16string m_Port;
    std::u16string m_User = u"Guest";
    std::u16string m_Password;
    std::vector<std::u16string> m_Cameras;
    int m_nSelectedEntry = -1;
    std::vector<SrvDome> m_DomeCalls;

    // Guards the three vectors below. The cameras, selected entry and dome calls above are written
    // without it.
    std::mutex m_Lock;
    std::vector<VsNotice> m_Messages;
    std::vector<int> m_Setups;  // width * 1000 + height
    std::vector<Shown> m_Shown;
};

}  // namespace orvela::test
