// Who plays on which of the engine's ports: the player window and every review grid take theirs
// here, and give them back as they close, so that no two windows ever play on one port.
#pragma once

// One port of the engine, held while the object lives. The lowest free one from kFirst is
// taken, so the player window, made first, always plays on kFirst. UI thread only.
class EnginePort {
public:
    static constexpr int kFirst = 100;
    static constexpr int kEnd = 512;  // the engine has ports 0..511

    EnginePort();
    ~EnginePort();
    EnginePort(const EnginePort&) = delete;
    EnginePort& operator=(const EnginePort&) = delete;

    // -1 when every port is taken: the engine refuses every call on it.
    int number() const { return m_number; }

private:
    int m_number;
};
