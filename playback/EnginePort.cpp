// The engine's ports, shared out.
#include "EnginePort.h"

#include <bitset>

namespace {

std::bitset<EnginePort::kEnd>& taken()
{
    // Built on first use, so a port can be taken even during static initialisation.
    static std::bitset<EnginePort::kEnd> ports;
    return ports;
}

} // namespace

EnginePort::EnginePort() : m_number(-1)
{
    // With no port free the loop runs out and m_number keeps its -1, for which the destructor
    // frees nothing.
    for (int port = kFirst; port < kEnd; ++port)
        if (!taken().test(static_cast<std::size_t>(port))) {
            taken().set(static_cast<std::size_t>(port));
            m_number = port;
            return;
        }
}

EnginePort::~EnginePort()
{
    if (m_number >= 0)
        taken().reset(static_cast<std::size_t>(m_number));
}
