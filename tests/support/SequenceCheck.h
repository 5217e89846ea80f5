#pragma once

// Checks, when it goes out of scope, that every client the Video Server simulator served took
// the connect sequence in order and sent the fields a real server expects. Declared right after
// the simulator, so it runs before the simulator goes.
#include <gtest/gtest.h>

#include <string>

#include "sim/videoserver/VideoServerSim.h"

namespace orvela::test {

class SequenceCheck {
public:
    explicit SequenceCheck(const sim::VideoServerSim& server) : m_Server(server) {}
    ~SequenceCheck()
    {
        for (const std::string& v : m_Server.SequenceViolations())
            ADD_FAILURE() << "the simulator saw " << v;
    }
    SequenceCheck(const SequenceCheck&) = delete;
    SequenceCheck& operator=(const SequenceCheck&) = delete;

private:
    const sim::VideoServerSim& m_Server;
};

}  // namespace orvela::test
