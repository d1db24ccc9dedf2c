// The QN_PLAY_* functions: ports 0..511, each holding at most one Player, plus the C++ extras.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>

#include "media/log.h"
#include "player.h"
#include "qnplay.h"
#include "qnplaytime.h"

namespace qn {
namespace {

// Maps port numbers to players and forwards calls to them. A call takes its own shared reference
// under the port's mutex and then works without that mutex, so a slow call does not hold up others
// on the same port. A new player enters the live set before its port. One being replaced or closed
// leaves its port first, and the live set only after its shutdown. The port mutexes and
// g_liveMutex are taken one after the other, never nested.
constexpr int kPorts = 512;

struct Port {
    std::mutex mutex;
    std::shared_ptr<Player> player;  // shared so that a call in flight outlives a close
};

// Built on the first call, which C++ makes thread-safe, so even a static initialiser elsewhere
// finds the table ready.
std::array<Port, kPorts>& ports()
{
    static std::array<Port, kPorts> table;
    return table;
}

// Every live player, so that detachTarget also reaches one that is being closed.
std::mutex g_liveMutex;
// The set has no lock of its own: callers hold g_liveMutex. It owns its players, so one already
// taken out of its port stays alive until retire erases it.
std::set<std::shared_ptr<Player>>& live()
{
    static std::set<std::shared_ptr<Player>> players;
    return players;
}

// Null for a number outside 0..511 and for an empty port. The copy keeps the player alive but not
// open: a close on another thread may shut it down while the caller still uses it.
std::shared_ptr<Player> find(int port)
{
    if (port < 0 || port >= kPorts)
        return nullptr;
    Port& p = ports()[static_cast<std::size_t>(port)];
    std::lock_guard lock(p.mutex);
    return p.player;
}

// Tears a player down on the calling thread. It stays among the live ones until its threads
// have ended, so that detachTarget still waits for a presenter that is about to stop.
void retire(std::shared_ptr<Player> player)
{
    if (!player)
        return;
    // Runs before g_liveMutex is taken, so opens and detachTarget calls need not wait while the
    // threads end.
    player->shutdown();
    std::lock_guard lock(g_liveMutex);
    // The parameter still holds a reference and outlives the lock, so if it is the last one, the
    // Player is destroyed with g_liveMutex free.
    live().erase(player);
}

// Runs f (a member of Player, with its arguments) on the port's player: 0 when the port is
// not open or the call failed, else 1, or f's own answer where it gives one.
template <typename F, typename... Args>
int withPlayer(int port, F&& f, Args&&... args)
{
    std::shared_ptr<Player> p = find(port);
    if (!p)
        return 0;
    try {
        // A void member counts as success once it returns. Other answers are only tested for true
        // or false, so a 5 would come back as 1.
        if constexpr (std::is_void_v<std::invoke_result_t<F, Player&, Args...>>) {
            std::invoke(std::forward<F>(f), *p, std::forward<Args>(args)...);
            return 1;
        } else {
            return std::invoke(std::forward<F>(f), *p, std::forward<Args>(args)...) ? 1 : 0;
        }
    } catch (...) {
        return 0;
    }
}

} // namespace

// Holds g_liveMutex for the whole loop, so no player joins or leaves the set meanwhile.
// Player::detach must therefore not come back to anything here that takes this mutex.
void detachTarget(RenderTarget* target)
{
    std::lock_guard lock(g_liveMutex);
    for (const auto& p : live())
        p->detach(target);
}

// When the port is not open, info keeps what the caller had in it.
bool streamInfo(int port, StreamInfo& info)
{
    auto p = find(port);
    if (p)
        info = p->info();
    return p != nullptr;
}

bool portStats(int port, PortStats& stats)
{
    auto p = find(port);
    if (p)
        stats = p->stats();
    return p != nullptr;
}

bool setUnpaced(int port, bool unpaced)
{
    return withPlayer(port, &Player::setUnpaced, unpaced);
}

bool forceKeyframesOnly(int port, bool force)
{
    return withPlayer(port, &Player::forceKeyframesOnly, force);
}

bool holdBackwardPictures(int port, int pictures)
{
    return withPlayer(port, &Player::holdBackwardPictures, pictures);
}

bool playBackward(int port, QN_WINDOW window)
{
    return withPlayer(port, &Player::play, fromWindow(window), true);
}

bool failNext(int port, Stage stage)
{
    return withPlayer(port, &Player::failNext, stage);
}

bool recordedTime(int port, double fraction, std::int64_t& ms)
{
    return withPlayer(port, &Player::recordedTime, fraction, ms);
}

// 0 stands both for a port that is not open and for a failed call.
double durationSeconds(int port)
{
    auto p = find(port);
    try {
        return p ? p->duration() : 0;
    } catch (...) {
        return 0;
    }
}

bool seekTo(int port, double seconds) { return withPlayer(port, &Player::seekTo, seconds); }
bool followClock(int port, std::shared_ptr<GroupClock> clock, double offset, double from, double to)
{
    return withPlayer(port, &Player::follow, std::move(clock), offset, from, to);
}
bool durationEstimated(int port) { return withPlayer(port, &Player::durationEstimated); }
bool durationCounting(int port) { return withPlayer(port, &Player::durationCounting); }

// seconds is written only after the player has answered, so it is unchanged when the result is
// false.
bool playTime(int port, double& seconds)
{
    auto p = find(port);
    try {
        if (p)
            seconds = p->playTime();
    } catch (...) {
        return false;
    }
    return p != nullptr;
}
bool stepForward(int port) { return withPlayer(port, &Player::stepForward); }

bool stepBack(int port) { return withPlayer(port, &Player::stepBack); }
double zoomAt(int port, double x, double y, double factor)
{
    auto p = find(port);
    return p ? p->zoomAt(x, y, factor) : 1.0;
}

namespace {

// QN_PLAY_OpenFile, with the video decoder's threads (0: as playback wants).
int openPort(int port, const char* path, int threads)
{
    if (port < 0 || port >= kPorts || !path)
        return 0;
    try {
        log::install();
        // Opened before the port is touched: if this fails, the port keeps its previous player.
        std::shared_ptr<Player> opened = Player::open(path, threads);
        if (!opened)
            return 0;
        {
            std::lock_guard lock(g_liveMutex);
            // Must come before the player is put in the port. From then on another thread can
            // close it, and an insert after that close's erase would leave a dead player in the
            // set for good.
            live().insert(opened);
        }
        std::shared_ptr<Player> previous;
        {
            Port& p = ports()[static_cast<std::size_t>(port)];
            std::lock_guard lock(p.mutex);
            // Only the swap is done under the port's mutex. The old player is shut down after it
            // is released, when new calls already find the new one.
            previous = std::exchange(p.player, opened);
        }
        retire(std::move(previous));
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace

int openForPictures(int port, const char* path) { return openPort(port, path, 1); }

bool panBy(int port, double dx, double dy) { return withPlayer(port, &Player::panBy, dx, dy); }
bool shownPicture(int port, const std::function<void(const Picture&)>& onPicture)
{
    return withPlayer(port, &Player::shownPicture, onPicture);
}

} // namespace qn

using qn::Player;

extern "C" {

int QN_PLAY_OpenFile(int port, const char* path) { return qn::openPort(port, path, 0); }

int QN_PLAY_Play(int port, QN_WINDOW window)
{
    return qn::withPlayer(port, &Player::play, qn::fromWindow(window), false);
}

int QN_PLAY_Pause(int port)
{
    return qn::withPlayer(port, &Player::pause);
}

int QN_PLAY_Stop(int port)
{
    return qn::withPlayer(port, &Player::stop);
}

int QN_PLAY_CloseFile(int port)
{
    if (port < 0 || port >= qn::kPorts)
        return 0;
    std::shared_ptr<Player> closing;
    {
        qn::Port& p = qn::ports()[static_cast<std::size_t>(port)];
        std::lock_guard lock(p.mutex);
        // Moving leaves the port empty, so of two closes at once one gets the player and the other
        // returns 0.
        closing = std::move(p.player);
    }
    if (!closing)
        return 0;
    try {
        qn::retire(std::move(closing));
    } catch (...) {
        return 0;
    }
    return 1;
}

int QN_PLAY_OpenSound(int port)
{
    return qn::withPlayer(port, &Player::openSound);
}

int QN_PLAY_CloseSound(int port)
{
    return qn::withPlayer(port, &Player::closeSound);
}

int QN_PLAY_Slow(int port)
{
    return qn::withPlayer(port, &Player::slow);
}

int QN_PLAY_Fast(int port)
{
    return qn::withPlayer(port, &Player::fast);
}

int QN_PLAY_SetVolume(int port, int volume)
{
    return qn::withPlayer(port, &Player::setVolume, volume);
}

int QN_PLAY_SetPlayPos(int port, float fraction)
{
    return qn::withPlayer(port, &Player::setPosition, fraction);
}

float QN_PLAY_GetPlayPos(int port)
{
    auto p = qn::find(port);
    return p ? static_cast<float>(p->position()) : 0.0f;
}

int QN_PLAY_SnapShot(int port, const char* path)
{
    return qn::withPlayer(port, &Player::snapshot, path);
}

} // extern "C"
